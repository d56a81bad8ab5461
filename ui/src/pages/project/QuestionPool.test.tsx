import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import type { Question } from "../../api";
import { useProjectsStore } from "../../stores/projects";
import {
  fakeProjects,
  project,
  type FakeProjects,
} from "../../test/fakeProjects";
import { ProjectPage } from "./ProjectPage";

const q = (
  id: string,
  question: string,
  questionType: Question["questionType"] = "brand",
  group = "general",
  enabled = true,
) => ({ id, question, questionType, group, enabled, projectId: "p1" });

const POOL = [
  q("a", "婴儿奶粉哪个牌子好？", "category"),
  q("b", "飞鹤奶粉怎么样？", "brand", "口碑"),
  q("c", "飞鹤和伊利哪个好？", "competitor", "口碑", false),
];

async function showPool(fake: FakeProjects) {
  fake.groups = ["口碑"];
  await useProjectsStore.getState().load();
  render(<ProjectPage />);
  return within(await screen.findByTestId("question-pool"));
}

const rowOf = (id: string) =>
  within(document.querySelector(`[data-question-id='${id}']`) as HTMLElement);
const shownIds = () =>
  [...document.querySelectorAll("[data-question-id]")].map((e) =>
    e.getAttribute("data-question-id"),
  );

beforeEach(() => {
  useProjectsStore.setState({ projects: [], activeId: "", loaded: false });
});

describe("question pool", () => {
  it("adds a trimmed question with the chosen type and group on Enter, and nothing for blank text", async () => {
    const fake = fakeProjects([project("p1")], POOL);
    const pool = await showPool(fake);
    await userEvent.type(pool.getByLabelText("新问题"), "   {Enter}");
    expect(fake.backend.callsOf("add_question")).toEqual([]);

    await userEvent.selectOptions(pool.getByLabelText("新问题类型"), "brand");
    await userEvent.type(pool.getByLabelText("新问题分组"), " 口碑 ");
    await userEvent.type(
      pool.getByLabelText("新问题"),
      "  飞鹤贵不贵？ {Enter}",
    );
    expect(fake.backend.callsOf("add_question")).toEqual([
      {
        projectId: "p1",
        question: "飞鹤贵不贵？",
        questionType: "brand",
        group: "口碑",
      },
    ]);
    await waitFor(() =>
      expect(pool.getByText("飞鹤贵不贵？")).toBeInTheDocument(),
    );
    expect(pool.getByLabelText("新问题")).toHaveValue("");
  });

  it("sends no group for an empty group field", async () => {
    const fake = fakeProjects([project("p1")]);
    const pool = await showPool(fake);
    await userEvent.type(pool.getByLabelText("新问题"), "一个问题");
    await userEvent.click(pool.getByRole("button", { name: "添加" }));
    expect(fake.backend.callsOf("add_question")[0]).toMatchObject({
      questionType: "category",
      group: null,
    });
  });

  it.each([
    { chip: /^品牌词 1$/, ids: ["b"] },
    { chip: /^未分组 1$/, ids: ["a"] },
    { chip: /^口碑 2$/, ids: ["b", "c"] },
    { chip: /^只看已暂停 1$/, ids: ["c"] },
  ])("filters by the chip $chip", async ({ chip, ids }) => {
    const pool = await showPool(fakeProjects([project("p1")], POOL));
    await userEvent.click(pool.getByRole("button", { name: chip }));
    expect(shownIds()).toEqual(ids);
  });

  it("tells an empty pool from an empty filter", async () => {
    const pool = await showPool(fakeProjects([project("p1")], [POOL[0]]));
    await userEvent.click(pool.getByRole("button", { name: /^竞品语境 0$/ }));
    expect(pool.getByText("当前筛选条件下暂无问题")).toBeInTheDocument();
  });

  it.each([
    {
      chip: /^未分组/,
      button: "暂停本组",
      sent: { projectId: "p1", group: null, enabled: false },
      msg: "已暂停「未分组」4 个问题",
    },
    {
      chip: /^口碑/,
      button: "恢复本组",
      sent: { projectId: "p1", group: "口碑", enabled: true },
      msg: "已恢复「口碑」4 个问题",
    },
  ])("$button for $chip", async ({ chip, button, sent, msg }) => {
    const fake = fakeProjects([project("p1")], POOL);
    fake.backend.handle("set_question_group_enabled", () => 4);
    const pool = await showPool(fake);
    expect(pool.queryByRole("button", { name: button })).toBeNull();
    await userEvent.click(pool.getByRole("button", { name: chip }));
    await userEvent.click(pool.getByRole("button", { name: button }));
    expect(fake.backend.callsOf("set_question_group_enabled")).toEqual([sent]);
    expect(await screen.findByText(msg)).toBeInTheDocument();
  });

  const LONG_GROUP = "一二三四五六七八九十".repeat(3);
  const LONG_GROUP_STORED = LONG_GROUP.slice(0, 24);

  it.each([
    {
      name: "a new group",
      typed: " 售后 ",
      sent: "售后",
      stored: "售后",
      created: true,
      msg: "分组「售后」已创建，可往里添加或暂停问题",
    },
    {
      name: "an existing group",
      typed: " 售后 ",
      sent: "售后",
      stored: "售后",
      created: false,
      msg: "分组「售后」已存在",
    },
    {
      name: "a name over 24 characters, kept by its first 24",
      typed: LONG_GROUP,
      sent: LONG_GROUP,
      stored: LONG_GROUP_STORED,
      created: true,
      msg: `分组「${LONG_GROUP_STORED}」已创建，可往里添加或暂停问题`,
    },
  ])("creating $name", async ({ typed, sent, stored, created, msg }) => {
    const fake = fakeProjects([project("p1")], POOL);
    fake.backend.handle("add_question_group", () => {
      if (created) fake.groups = ["口碑", stored];
      return created;
    });
    const pool = await showPool(fake);
    await userEvent.click(pool.getByRole("button", { name: "+ 新建分组" }));
    await userEvent.type(pool.getByLabelText("分组名"), `${typed}{Enter}`);
    expect(fake.backend.callsOf("add_question_group")).toEqual([
      { projectId: "p1", name: sent },
    ]);
    expect(await screen.findByText(msg)).toBeInTheDocument();
    if (created) {
      expect(pool.getByRole("button", { name: `${stored} 0` })).toHaveAttribute(
        "aria-pressed",
        "true",
      );
    }
  });

  it("renames on Enter, keeps the text on Escape and shows a refusal", async () => {
    const fake = fakeProjects([project("p1")], POOL);
    let refuse = true;
    fake.backend.handle("rename_question", (a) => {
      if (refuse)
        throw "问题池已有内容相同的问题（忽略标点/空白差异），请改一下措辞";
      fake.questions[1].question = String(a.question);
      return null;
    });
    await showPool(fake);
    await userEvent.click(
      rowOf("b").getByRole("button", { name: "编辑：飞鹤奶粉怎么样？" }),
    );
    await userEvent.type(rowOf("b").getByLabelText("编辑问题"), "!{Escape}");
    expect(fake.backend.callsOf("rename_question")).toEqual([]);
    expect(rowOf("b").getByText("飞鹤奶粉怎么样？")).toBeInTheDocument();

    await userEvent.click(
      rowOf("b").getByRole("button", { name: "编辑：飞鹤奶粉怎么样？" }),
    );
    await userEvent.type(rowOf("b").getByLabelText("编辑问题"), "？{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "问题池已有内容相同的问题",
    );
    expect(rowOf("b").getByLabelText("编辑问题")).toBeInTheDocument();

    refuse = false;
    await userEvent.type(rowOf("b").getByLabelText("编辑问题"), "{Enter}");
    await waitFor(() =>
      expect(rowOf("b").getByText("飞鹤奶粉怎么样？？")).toBeInTheDocument(),
    );
    expect(fake.backend.callsOf("rename_question")).toEqual([
      { id: "b", question: "飞鹤奶粉怎么样？？" },
      { id: "b", question: "飞鹤奶粉怎么样？？" },
    ]);
  });

  it.each([
    {
      id: "b",
      button: "暂停：飞鹤奶粉怎么样？",
      cmd: "set_question_enabled" as const,
      sent: { id: "b", enabled: false },
    },
    {
      id: "c",
      button: "恢复：飞鹤和伊利哪个好？",
      cmd: "set_question_enabled" as const,
      sent: { id: "c", enabled: true },
    },
  ])("$button sends $sent", async ({ id, button, cmd, sent }) => {
    const fake = fakeProjects([project("p1")], POOL);
    fake.backend.handle(cmd, () => null);
    await showPool(fake);
    await userEvent.click(rowOf(id).getByRole("button", { name: button }));
    expect(fake.backend.callsOf(cmd)).toEqual([sent]);
  });

  it("names each row's buttons with the row's question", async () => {
    const fake = fakeProjects([project("p1")], POOL);
    await showPool(fake);
    // A screen reader lists buttons by name: "编辑" thrice says nothing.
    const expected = [
      [
        "编辑：婴儿奶粉哪个牌子好？",
        "暂停：婴儿奶粉哪个牌子好？",
        "删除：婴儿奶粉哪个牌子好？",
      ],
      [
        "编辑：飞鹤奶粉怎么样？",
        "暂停：飞鹤奶粉怎么样？",
        "删除：飞鹤奶粉怎么样？",
      ],
      [
        "编辑：飞鹤和伊利哪个好？",
        "恢复：飞鹤和伊利哪个好？",
        "删除：飞鹤和伊利哪个好？",
      ],
    ];
    POOL.forEach((p, row) => {
      const buttons = rowOf(p.id).getAllByRole("button");
      expect(buttons).toHaveLength(expected[row].length);
      buttons.forEach((b, i) =>
        expect(b).toHaveAccessibleName(expected[row][i]),
      );
    });
    // The visible words stay short.
    expect(
      rowOf("a")
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["编辑", "暂停", "删除"]);
  });

  it("changes a question's type and group from its row", async () => {
    const fake = fakeProjects([project("p1")], POOL);
    fake.backend.handle("set_question_type", () => null);
    fake.backend.handle("set_question_group", () => null);
    await showPool(fake);
    await userEvent.selectOptions(
      rowOf("a").getByLabelText(/^问题类型：/),
      "competitor",
    );
    await userEvent.selectOptions(
      rowOf("b").getByLabelText(/^分组：/),
      "general",
    );
    expect(fake.backend.callsOf("set_question_type")).toEqual([
      { id: "a", questionType: "competitor" },
    ]);
    expect(fake.backend.callsOf("set_question_group")).toEqual([
      { id: "b", group: "general" },
    ]);
  });

  it("deletes only after the second click", async () => {
    const fake = fakeProjects([project("p1")], POOL);
    fake.backend.handle("delete_question", (a) => {
      fake.questions = fake.questions.filter((x) => x.id !== a.id);
      return null;
    });
    await showPool(fake);
    await userEvent.click(
      rowOf("a").getByRole("button", { name: "删除：婴儿奶粉哪个牌子好？" }),
    );
    expect(fake.backend.callsOf("delete_question")).toEqual([]);
    await userEvent.click(
      rowOf("a").getByRole("button", {
        name: "确认删除：婴儿奶粉哪个牌子好？",
      }),
    );
    expect(await screen.findByText("已删除该问题")).toBeInTheDocument();
    expect(shownIds()).toEqual(["b", "c"]);
  });

  it("clears the pool after confirmation and reports the count", async () => {
    const fake = fakeProjects([project("p1")], POOL);
    fake.backend.handle("clear_questions", () => {
      fake.questions = [];
      return 3;
    });
    const pool = await showPool(fake);
    await userEvent.click(pool.getByRole("button", { name: "清空" }));
    const confirm = screen.getByRole("dialog", { name: "⚠ 清空问题池" });
    expect(confirm).toHaveTextContent(
      "将删除当前项目的全部 3 个问题，此操作不可恢复。确定继续吗？",
    );
    await userEvent.click(
      within(confirm).getByRole("button", { name: "清空" }),
    );
    expect(await screen.findByText("已清空 3 个问题")).toBeInTheDocument();
    expect(
      pool.getByText("问题池为空——点上方「AI 生成问题」快速填充"),
    ).toBeInTheDocument();
    expect(
      pool.getByRole("button", { name: "AI 生成问题" }),
    ).toBeInTheDocument();
  });
});
