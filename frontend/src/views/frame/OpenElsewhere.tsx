import { EmptyState } from "../../kit/basic";

// Shown by a second page while another one holds the designer's session.
export function OpenElsewhere() {
  return (
    <div className="frame-ended" data-testid="open-elsewhere" style={{ height: "100vh" }}>
      <EmptyState title="Orvane Report Designer is open in another tab"
        description="Work on in that tab. This one starts when the other is closed." />
    </div>
  );
}
