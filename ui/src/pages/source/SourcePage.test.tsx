import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { useNavRequestStore } from "../../stores/navRequest";
import { useProjectsStore } from "../../stores/projects";
import type { CitationRegistry } from "../../api";
import { mockBackend } from "../../test/backend";
import { SourcePage } from "./SourcePage";

beforeEach(() => {
  useProjectsStore.setState({
    projects: [{ id: "p1", name: "P", brandName: "品牌甲" }],
    activeId: "p1",
    loaded: true,
  });
});

const registry = (items: CitationRegistry["items"]): CitationRegistry => ({
  empty: items.length === 0,
  items,
  totalUrls: items.length,
});

function backend() {
  const b = mockBackend();
  b.handle("list_calibration", () => []);
  b.handle("get_citation_registry", () => registry([]));
  b.handle("get_source_authority", () => null);
  b.handle("get_calibration_questions", () => ({
    questions: [
      { id: "q1", question: "扫地机器人哪个好" },
      { id: "q2", question: "品牌甲怎么样" },
    ],
  }));
  return b;
}

describe("calibration from the dashboard's request", () => {
  it("opens the calibration tab and dialog once, and submits only answered questions", async () => {
    const b = backend();
    b.handle("submit_calibration", () => ({
      agreeCount: 1,
      agreementPct: 100,
      details: [
        {
          question: "扫地机器人哪个好",
          apiMentioned: true,
          manualMentioned: true,
          agree: true,
          note: "",
        },
        {
          question: "品牌甲怎么样",
          apiMentioned: null,
          manualMentioned: null,
          agree: null,
          note: "回答为空，跳过",
        },
      ],
      id: "c1",
      provider: "qwen",
      questionCount: 1,
    }));
    useNavRequestStore.getState().requestSourceTab("calibration", true);
    render(<SourcePage />);
    expect(screen.getByRole("tab", { name: "C 端抽检" })).toHaveAttribute(
      "aria-selected",
      "true",
    );
    const dialog = await screen.findByRole("dialog", { name: "C 端抽检" });
    await within(dialog).findByText("扫地机器人哪个好");
    expect(useNavRequestStore.getState().peekSourceRequest()).toBeNull();

    await userEvent.click(within(dialog).getByLabelText("通义"));
    await userEvent.click(
      within(dialog).getByRole("button", { name: "下一步：开始提问" }),
    );
    // Three characters are not an answer yet.
    await userEvent.type(within(dialog).getByLabelText("回答 1"), "推荐甲");
    expect(
      within(dialog).getByRole("button", { name: /提交抽检/ }),
    ).toBeDisabled();
    await userEvent.type(within(dialog).getByLabelText("回答 1"), "牌");
    const submit = within(dialog).getByRole("button", {
      name: "提交抽检（已答 1/2）",
    });
    await userEvent.click(submit);
    await within(dialog).findByTestId("calibration-result");
    expect(b.callsOf("submit_calibration")).toEqual([
      {
        projectId: "p1",
        provider: "qwen",
        entries: [
          {
            questionId: "q1",
            question: "扫地机器人哪个好",
            answer: "推荐甲牌",
          },
          { questionId: "q2", question: "品牌甲怎么样", answer: "" },
        ],
      },
    ]);
    expect(dialog).toHaveTextContent(
      "1/1 题与 API 探测结论一致。口径卡已更新为本次抽检结果。",
    );
    expect(dialog).toHaveTextContent("回答为空，跳过");
    await userEvent.click(within(dialog).getByRole("button", { name: "完成" }));
    expect(
      await screen.findByText("抽检完成，口径卡已更新"),
    ).toBeInTheDocument();
    await waitFor(() => expect(b.callsOf("list_calibration").length).toBe(2));
  });
});

describe("leaving the calibration", () => {
  async function atStep2() {
    const b = backend();
    render(<SourcePage />);
    await userEvent.click(await screen.findByRole("tab", { name: "C 端抽检" }));
    await userEvent.click(screen.getByRole("button", { name: /开始抽检/ }));
    const dialog = await screen.findByRole("dialog", { name: "C 端抽检" });
    await within(dialog).findByText("扫地机器人哪个好");
    await userEvent.click(
      within(dialog).getByRole("button", { name: "下一步：开始提问" }),
    );
    return { b, dialog };
  }

  it.each([
    { name: "Escape", leave: () => userEvent.keyboard("{Escape}") },
    {
      name: "the close button",
      leave: () =>
        userEvent.click(
          within(screen.getByRole("dialog", { name: "C 端抽检" })).getByRole(
            "button",
            { name: "关闭" },
          ),
        ),
    },
  ])("$name asks before pasted answers are dropped", async ({ leave }) => {
    const { b } = await atStep2();
    const answer = screen.getByLabelText("回答 2");
    await userEvent.click(answer);
    await userEvent.paste("品牌甲口碑不错");
    await leave();
    const ask = screen.getByRole("dialog", { name: "放弃本次抽检？" });
    expect(ask).toHaveTextContent(
      "已填写 1 题的回答，尚未提交，关闭后将丢失。",
    );
    // Escape in the question keeps the answers.
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog", { name: "放弃本次抽检？" })).toBeNull();
    expect(screen.getByLabelText("回答 2")).toHaveValue("品牌甲口碑不错");

    await leave();
    await userEvent.click(
      within(screen.getByRole("dialog", { name: "放弃本次抽检？" })).getByRole(
        "button",
        { name: "放弃并关闭" },
      ),
    );
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(b.callsOf("submit_calibration")).toEqual([]);
  });

  it("closes at once on Escape when nothing was typed", async () => {
    await atStep2();
    await userEvent.type(screen.getByLabelText("回答 1"), "   ");
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("registry", () => {
  it("shows the empty state and the counts of a filtered list", async () => {
    const b = backend();
    render(<SourcePage />);
    expect(
      await screen.findByText(/还没有引用数据——探测完成后/),
    ).toBeInTheDocument();
    b.handle("get_citation_registry", () =>
      registry([
        {
          url: "https://www.example.com/a",
          domain: "example.com",
          category: "其他",
          owner: "own",
          competitorName: null,
          count: 3,
          providers: ["qwen"],
          firstSeen: 0,
          lastSeen: 0,
          brandHits: { own: 3 },
        },
        {
          url: "https://zhihu.com/q/1",
          domain: "zhihu.com",
          category: "UGC 与社媒",
          owner: "third",
          competitorName: null,
          count: 1,
          providers: ["kimi"],
          firstSeen: 0,
          lastSeen: 0,
          brandHits: {},
        },
      ]),
    );
    await userEvent.click(screen.getByRole("button", { name: /刷新/ }));
    await userEvent.type(await screen.findByLabelText("搜索链接"), "example");
    expect(screen.getByTestId("registry-count")).toHaveTextContent(
      "共 2 个 URL，筛选出 1",
    );
    expect(screen.getByText("www.example.com/a")).toBeInTheDocument();
    expect(screen.queryByText("zhihu.com/q/1")).toBeNull();
  });
});
