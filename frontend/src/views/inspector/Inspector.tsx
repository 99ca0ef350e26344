// The property inspector of the right-hand panel.
export function Inspector() {
  return <div className="inspector" data-testid="inspector" />;
}
