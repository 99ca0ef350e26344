// The Data tab's Parameters and Data Preview panes.
export function ParametersPane() {
  return <div className="parameters-pane" data-testid="parameters-pane" />;
}

export function DataPreviewPane() {
  return <div className="data-preview-pane" data-testid="data-preview-pane" />;
}
