import { EmptyState } from "../../kit/kit";

// The report preview's PDF viewer; loaded only when the Preview tab is opened.
export default function PdfViewer() {
  return <EmptyState icon="▤" title="Report Preview" description="The rendered report appears here." />;
}
