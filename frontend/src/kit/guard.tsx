import { Component, type ErrorInfo, type ReactNode } from "react";

interface GuardProps {
  // What the guarded part is called where it fails: "Design tab", "Border section".
  what: string;
  children: ReactNode;
  // A dialog that failed drawing itself: the note floats over the page and can close the dialog.
  onClose?: () => void;
  floating?: boolean;
}

// A part of the page that throws while it draws shows what failed in its own place; the rest of
// the page goes on, and so does the store with the report (the program holds the report itself,
// so reloading the page opens it again as it stands).
export class Guard extends Component<GuardProps, { error: unknown }> {
  state = { error: null as unknown };

  static getDerivedStateFromError(error: unknown) {
    return { error };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error(this.props.what + " failed:", error, info.componentStack);
  }

  private again = () => this.setState({ error: null });

  private close = () => {
    this.props.onClose?.();
    this.setState({ error: null });
  };

  render() {
    const { error } = this.state;
    if (error === null) return this.props.children;
    const message = error instanceof Error ? error.message : String(error);
    return (
      <div className={"kit-guard" + (this.props.floating ? " floating" : "")} role="alert" data-testid="view-failed">
        <div className="title">{this.props.what} failed</div>
        <div className="desc">{message}</div>
        <div className="note">The report is kept. Try again, or reload the page to open it again as it stands.</div>
        <div className="actions">
          <button className="kit-button primary" onClick={this.again}>Try Again</button>
          {this.props.onClose && <button className="kit-button secondary" onClick={this.close}>Close</button>}
          <button className="kit-button secondary" onClick={() => window.location.reload()}>Reload Page</button>
        </div>
      </div>
    );
  }
}
