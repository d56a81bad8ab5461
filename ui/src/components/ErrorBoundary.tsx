import { AlertTriangle } from "lucide-react";
import { Component, type ErrorInfo, type ReactNode } from "react";
import { Button } from "./Button";

/** The text of whatever was thrown, as the user sees it. */
function errorText(error: unknown): string {
  if (error instanceof Error) return error.message || error.name;
  if (typeof error === "string") return error;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

/**
 * Keeps a part of the window that throws while it renders from emptying the
 * whole window: without a boundary React unmounts the root, the sidebar
 * with it, and nothing short of a restart brings it back. The part shows the
 * error with 「重试」, which mounts it again; the error goes to the console
 * (the window's log) with the component stack that shows where it came from.
 */
export class ErrorBoundary extends Component<
  {
    /** What failed, in the message: "页面", "对话框内容". */
    area: string;
    children: ReactNode;
    /** Where the message stands: a dialog of the shell has no place in the page's flow. */
    className?: string;
  },
  { failure: string | null }
> {
  state = { failure: null };

  static getDerivedStateFromError(error: unknown) {
    return { failure: errorText(error) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error(
      `[UI] ${this.props.area}渲染出错：${errorText(error)}`,
      error,
      info.componentStack ?? "",
    );
  }

  render() {
    const { failure } = this.state;
    if (failure === null) return this.props.children;
    return (
      <div
        role="alert"
        className={`${this.props.className ?? "my-4"} space-y-3 rounded-xl bg-rose-50 p-4 text-sm text-rose-800 ring-1 ring-rose-200 dark:bg-rose-950/60 dark:text-rose-200 dark:ring-rose-900`}
      >
        <p className="flex items-center gap-2 font-medium">
          <AlertTriangle size={16} aria-hidden />
          {this.props.area}出错了，未能显示。可点「重试」重新加载；错误已记录。
        </p>
        <p className="text-xs wrap-anywhere">{failure}</p>
        <Button onClick={() => this.setState({ failure: null })}>重试</Button>
      </div>
    );
  }
}
