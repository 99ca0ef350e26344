import { EmptyState } from "../../kit/kit";

// The SQL editor; loaded only when a query is edited as SQL.
export default function SqlEditor() {
  return <EmptyState icon="⌨" title="SQL Editor" />;
}
