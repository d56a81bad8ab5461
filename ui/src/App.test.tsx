import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { App } from "./App";
import { useNavRequestStore } from "./stores/navRequest";
import { useProbeStore } from "./stores/probe";
import { useProjectsStore } from "./stores/projects";
import {
  deferred,
  flush,
  mockBackend,
  type AnswerOf,
  type Backend,
} from "./test/backend";

type Outcome<T> = { value: T } | { error: string };

function backendWith(
  eula: Outcome<number | null>,
  version: Outcome<string> = { value: "0.1.28" },
): Backend {
  const backend = mockBackend();
  const answer =
    <T,>(o: Outcome<T>) =>
    (): T => {
      if ("error" in o) throw o.error;
      return o.value;
    };
  backend.handle("list_projects", () => [
    { id: "default", name: "默认项目", brandName: "我的品牌" },
    { id: "p2", name: "第二个", brandName: "乙" },
  ]);
  backend.handle("plugin:app|version", answer(version));
  backend.handle("get_eula_accepted", answer(eula));
  backend.handle("get_update_config", () => ({
    auto_check_on_startup: false,
    last_check_time: null,
    skip_version: null,
  }));
  return backend;
}

const nav = () => screen.getByRole("navigation", { name: "页面导航" });

beforeEach(() => {
  useProjectsStore.setState({ projects: [], activeId: "", loaded: false });
  useProbeStore.getState().finish();
  useNavRequestStore.setState({
    pendingPage: null,
    pendingSourceTab: null,
    startCalibration: false,
  });
});

describe("shell start-up", () => {
  it.each([
    {
      name: "never accepted: the gate is shown",
      eula: { value: null },
      gate: true,
    },
    {
      name: "accepted before: no gate",
      eula: { value: 1718000000 },
      gate: false,
    },
    {
      name: "unreadable state: counts as accepted",
      eula: { error: "数据库不可用" },
      gate: false,
    },
  ])("$name", async ({ eula, gate }) => {
    const backend = backendWith(eula);
    render(<App />);
    await waitFor(() =>
      expect(backend.callsOf("get_eula_accepted")).toHaveLength(1),
    );
    await flush();
    expect(
      screen.queryByRole("dialog", { name: "用户协议与隐私声明" }) !== null,
    ).toBe(gate);
  });

  it("keeps Tab inside the agreement gate and the pages behind it inert", async () => {
    backendWith({ value: null });
    render(<App />);
    const gate = await screen.findByRole("dialog", {
      name: "用户协议与隐私声明",
    });
    expect(gate).toContainElement(document.activeElement as HTMLElement);
    for (let i = 0; i < 8; i++) {
      await userEvent.tab();
      expect(gate).toContainElement(document.activeElement as HTMLElement);
    }
    expect(nav().closest("[inert]")).not.toBeNull();
  });

  it.each([
    { name: "known", version: { value: "0.1.28" }, shown: "v0.1.28" },
    {
      name: "unreadable",
      version: { error: "Command plugin:app|version not allowed by ACL" },
      shown: "",
    },
  ])("shows the version when $name", async ({ version, shown }) => {
    backendWith({ value: 1 }, version);
    render(<App />);
    expect(screen.getByTestId("app-version")).toHaveTextContent("…");
    await waitFor(() =>
      expect(screen.getByTestId("app-version").textContent).toBe(shown),
    );
  });

  it("tells when the projects cannot be read, instead of showing none", async () => {
    const backend = backendWith({ value: 1 });
    backend.handle("list_projects", () => {
      throw "数据库不可用";
    });
    render(<App />);
    expect(await screen.findByRole("alert")).toHaveTextContent("数据库不可用");
  });

  it("shows the pages in default order and the projects once loaded", async () => {
    const list = deferred<AnswerOf<"list_projects">>();
    const backend = backendWith({ value: 1 });
    backend.handle("list_projects", () => list.promise);
    render(<App />);
    expect(screen.getByLabelText("当前项目")).toHaveTextContent("加载中…");
    expect(
      within(nav())
        .getAllByRole("listitem")
        .map((li) => li.getAttribute("data-page-id")),
    ).toEqual([
      "dashboard",
      "project",
      "audit",
      "source",
      "automation",
      "settings",
    ]);

    await act(async () =>
      list.resolve([
        { id: "default", name: "默认项目", brandName: "我的品牌" },
      ]),
    );
    await waitFor(() =>
      expect(screen.getByLabelText("当前项目")).toHaveValue("default"),
    );
    // Pages are loaded on first opening (a cold module load on a busy machine).
    await waitFor(() =>
      expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent(
        "可见性看板",
      ),
    );
  });

  it("switches pages from the navigation, with help on the active item only", async () => {
    backendWith({ value: 1 });
    render(<App />);
    await userEvent.click(
      within(nav()).getByRole("button", { name: "自动化" }),
    );
    // Pages are loaded on first opening (a cold module load on a busy machine).
    await waitFor(() =>
      expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent(
        "自动化",
      ),
    );
    const active = nav().querySelector(
      "[data-page-id='automation']",
    ) as HTMLElement;
    expect(
      within(active).getByRole("button", { name: "本页说明" }),
    ).toBeInTheDocument();
    expect(
      within(nav()).getAllByRole("button", { name: "本页说明" }),
    ).toHaveLength(1);

    await userEvent.click(
      within(active).getByRole("button", { name: "本页说明" }),
    );
    const help = screen.getByRole("dialog", { name: "这一页是做什么的" });
    expect(help).toHaveTextContent("让探测、官网体检、报告按计划自动执行");
    await userEvent.click(within(help).getByRole("button", { name: "知道了" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("lets the keyboard skip the sidebar, which holds one stop per page", async () => {
    backendWith({ value: 1 });
    const { container } = render(<App />);
    const title = () => screen.getByRole("heading", { level: 1 });
    await waitFor(() => expect(title()).toHaveTextContent("可见性看板"));
    const stops = [...nav().querySelectorAll<HTMLElement>("button, a, input")]
      .filter((el) => el.tabIndex >= 0)
      .map((el) => el.getAttribute("aria-label") ?? el.textContent?.trim());
    expect(stops).toEqual([
      "看板",
      "本页说明",
      "项目",
      "优化",
      "信源",
      "自动化",
      "设置",
    ]);

    // The application's first Tab stop.
    const first = [
      ...container.querySelectorAll<HTMLElement>(
        "a[href], button, input, select, textarea, [tabindex]",
      ),
    ].find((el) => el.tabIndex >= 0 && !el.closest("[inert]"));
    expect(first).toHaveTextContent("跳到主要内容");
    first!.focus();
    await userEvent.keyboard("{Enter}");
    expect(document.activeElement).toBe(title());
    await userEvent.tab();
    expect(screen.getByRole("main")).toContainElement(
      document.activeElement as HTMLElement,
    );
    // The title takes the focus for the jump only.
    expect(title()).not.toHaveAttribute("tabindex");
  });

  it("follows another page's request for a sources tab", async () => {
    backendWith({ value: 1 });
    render(<App />);
    act(() =>
      useNavRequestStore.getState().requestSourceTab("calibration", true),
    );
    // Pages are loaded on first opening (a cold module load on a busy machine).
    await waitFor(() =>
      expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent(
        "信源与校准",
      ),
    );
    expect(screen.getByRole("tab", { name: "C 端抽检" })).toHaveAttribute(
      "aria-selected",
      "true",
    );
    expect(useNavRequestStore.getState()).toMatchObject({
      pendingPage: null,
      pendingSourceTab: null,
    });
  });

  it("feeds probe progress events into the probe store", async () => {
    const backend = backendWith({ value: 1 });
    render(<App />);
    await flush();
    act(() => {
      useProbeStore.getState().start("t1", "default");
      backend.emit("probe-progress", {
        event: "platform_start",
        platform: "ark",
        questions: 1,
        samples: 3,
        totalCalls: 3,
      });
    });
    const dialog = screen.getByRole("dialog", { name: "探测进行中" });
    expect(dialog).toHaveTextContent("豆包");
    await userEvent.click(
      within(dialog).getByRole("button", { name: "后台运行，收起" }),
    );
    await userEvent.click(screen.getByRole("button", { name: /探测进行中/ }));
    expect(
      screen.getByRole("dialog", { name: "探测进行中" }),
    ).toBeInTheDocument();
  });

  it("remounts project pages when the active project changes", async () => {
    backendWith({ value: 1 });
    render(<App />);
    await waitFor(() =>
      expect(screen.getByLabelText("当前项目")).toHaveValue("default"),
    );
    await userEvent.click(within(nav()).getByRole("button", { name: "信源" }));
    await userEvent.click(screen.getByRole("tab", { name: "引用排行" }));
    await userEvent.selectOptions(screen.getByLabelText("当前项目"), "p2");
    expect(screen.getByRole("tab", { name: "信源明细" })).toHaveAttribute(
      "aria-selected",
      "true",
    );
  });
});
