import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../App";
import { useProjectsStore } from "../stores/projects";
import { mockBackend } from "../test/backend";
import { Modal } from "./Modal";

// The dashboard throws while `broken.page` holds, as a page reading a member
// its answer lacks does. (Kept on the global object: the mocked module does
// not share this file's variables.)
const broken = globalThis as { kvPageBroken?: boolean };

vi.mock("../pages", async (importOriginal) => {
  const real = await importOriginal<typeof import("../pages")>();
  function Dashboard() {
    if ((globalThis as { kvPageBroken?: boolean }).kvPageBroken) {
      // What the page met: the short answer read as the long one.
      throw new TypeError(
        "Cannot read properties of undefined (reading 'hijackedQuestions')",
      );
    }
    return <h1>看板内容</h1>;
  }
  return {
    ...real,
    PAGE_COMPONENTS: { ...real.PAGE_COMPONENTS, dashboard: Dashboard },
  };
});

function shellBackend() {
  const backend = mockBackend();
  backend.handle("list_projects", () => [
    { id: "default", name: "默认项目", brandName: "我的品牌" },
  ]);
  backend.handle("plugin:app|version", () => "0.1.28");
  backend.handle("get_eula_accepted", () => 1781000000);
  backend.handle("get_update_config", () => ({
    auto_check_on_startup: false,
    last_check_time: null,
    skip_version: null,
  }));
  return backend;
}

beforeEach(() => {
  broken.kvPageBroken = true;
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("error boundaries", () => {
  it("keep the sidebar when a page throws, log the error and mount the page again on 重试", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    shellBackend();
    render(<App />);
    // The page is mounted anew once the projects are loaded.
    await waitFor(() =>
      expect(useProjectsStore.getState().activeId).toBe("default"),
    );
    // The page's own alert; the shell may show others (a failed probe's line).
    const alert = await waitFor(() => {
      const found = screen
        .getAllByRole("alert")
        .find((a) => a.textContent?.includes("页面出错了"));
      if (!found) throw new Error("no page error yet");
      return found;
    });
    expect(alert).toHaveTextContent("页面出错了");
    expect(alert).toHaveTextContent("hijackedQuestions");
    expect(
      screen.getByRole("navigation", { name: "页面导航" }),
    ).toBeInTheDocument();
    expect(
      logged.mock.calls.some((c) =>
        String(c[0]).startsWith("[UI] 页面渲染出错"),
      ),
    ).toBe(true);

    broken.kvPageBroken = false;
    await userEvent.click(within(alert).getByRole("button", { name: "重试" }));
    expect(await screen.findByText("看板内容")).toBeInTheDocument();
    expect(screen.queryByText(/页面出错了/)).toBeNull();
  });

  it("keep a dialog and its close button when its content throws", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const onClose = vi.fn();
    function Broken(): never {
      throw new Error("读取失败");
    }
    render(
      <Modal title="历史" onClose={onClose}>
        <Broken />
      </Modal>,
    );
    const dialog = screen.getByRole("dialog", { name: "历史" });
    expect(within(dialog).getByRole("alert")).toHaveTextContent(
      "对话框内容出错了",
    );
    expect(within(dialog).getByRole("button", { name: "重试" })).toBeVisible();
    await userEvent.click(within(dialog).getByRole("button", { name: "关闭" }));
    expect(onClose).toHaveBeenCalled();
  });
});
