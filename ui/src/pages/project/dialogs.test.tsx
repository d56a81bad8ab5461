import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { DRAG_DROP_EVENT } from "../../bridge";
import { useProjectsStore } from "../../stores/projects";
import type { GeneratedQuestions, KnowledgeEntry } from "../../api";
import { deferred, type AnswerOf, type ArgsOf } from "../../test/backend";
import {
  fakeProjects,
  project,
  type FakeProjects,
} from "../../test/fakeProjects";
import { ProjectPage } from "./ProjectPage";
import { findMessage, messageIn } from "../../test/messages";
import { announced } from "../../lib/announcer";

async function showPage(fake: FakeProjects) {
  await useProjectsStore.getState().load();
  render(<ProjectPage />);
  await screen.findByTestId("question-pool");
  return fake;
}

const pool = () => within(screen.getByTestId("question-pool"));

/** What add_knowledge answers: the entry as stored. */
const entry = (id: string, a: ArgsOf<"add_knowledge">): KnowledgeEntry => ({
  id,
  category: a.category,
  title: a.title,
  content: a.content,
  sortOrder: 0,
});

beforeEach(() => {
  useProjectsStore.setState({ projects: [], activeId: "", loaded: false });
});

describe("AI question generation", () => {
  const generated: GeneratedQuestions = {
    provider: "deepseek",
    providerName: "DeepSeek（深度求索）",
    model: "deepseek-chat",
    questions: [{ question: "新问题", type: "category" }],
    counts: { category: 1 },
    warnings: ["1 个生成结果因类型不符被剔除（如品类词中混入品牌名）"],
  };

  it("asks for the ticked types with the pool as avoid list and the selected group", async () => {
    const fake = fakeProjects(
      [project("p1", { competitors: ["伊利"] })],
      [
        {
          id: "a",
          question: "已有问题",
          questionType: "brand",
          group: "口碑",
          enabled: false,
          projectId: "p1",
        },
      ],
    );
    fake.groups = ["口碑"];
    fake.backend.handle("ai_generate_questions", () => generated);
    await showPage(fake);
    await userEvent.click(pool().getByRole("button", { name: /^口碑/ }));
    await userEvent.click(pool().getByRole("button", { name: "AI 添加问题" }));
    const d = screen.getByRole("dialog", {
      name: "AI 生成问题 · 选择类型与数量",
    });
    await userEvent.clear(within(d).getByLabelText("品牌词数量"));
    await userEvent.type(within(d).getByLabelText("竞品语境数量"), "9");
    await userEvent.click(within(d).getByRole("button", { name: "开始生成" }));

    const [sent] = fake.backend.callsOf("ai_generate_questions");
    expect(sent).toMatchObject({
      projectId: "p1",
      spec: [
        { type: "category", count: 8 },
        { type: "competitor", count: 15 },
      ],
      avoid: ["已有问题"],
      group: "口碑",
    });
    expect(sent.taskId).toMatch(/^[0-9a-f-]{36}$/);
    const done = await screen.findByRole("dialog", { name: "AI 生成问题" });
    expect(done).toHaveTextContent("已生成 1 个问题并加入问题池");
    expect(done).toHaveTextContent(
      "由 DeepSeek（深度求索） deepseek-chat 生成（自动避开已有问题，按类型校验后入库）",
    );
    expect(done).toHaveTextContent("1 个生成结果因类型不符被剔除");
  });

  it.each([
    {
      name: "without competitors the competitor type is off",
      p: project("p1"),
      counts: { 品类词数量: "0", 品牌词数量: "0" },
      error: "请至少给一个类型设置数量",
    },
    {
      name: "without a brand name nothing starts",
      p: project("p1", { brandName: "  " }),
      counts: {},
      error: "请先编辑项目填写品牌名",
    },
  ])("$name", async ({ p, counts, error }) => {
    const fake = await showPage(fakeProjects([p]));
    await userEvent.click(pool().getByRole("button", { name: "AI 生成问题" }));
    const d = screen.getByRole("dialog");
    expect(within(d).getByLabelText("竞品语境数量")).toBeDisabled();
    expect(d).toHaveTextContent(
      "项目尚未配置竞品——先「编辑项目」填写竞品后此类型才可生成",
    );
    for (const [label, v] of Object.entries(counts)) {
      await userEvent.clear(within(d).getByLabelText(label));
      await userEvent.type(within(d).getByLabelText(label), v);
    }
    await userEvent.click(within(d).getByRole("button", { name: "开始生成" }));
    expect(messageIn(d, "error")).toHaveTextContent(error);
    expect(fake.backend.callsOf("ai_generate_questions")).toEqual([]);
  });

  it.each([
    { answer: "已取消生成", shown: "已取消 AI 生成" },
    {
      answer: "AI 平台 5 分钟内未响应（生成超时）——请减少本次生成数量后重试",
      shown: "AI 平台 5 分钟内未响应",
    },
  ])("ends on '$answer' with the dialog closed", async ({ answer, shown }) => {
    const fake = fakeProjects([project("p1")]);
    const run = deferred<never>();
    fake.backend.handle("ai_generate_questions", () => run.promise);
    fake.backend.handle("ai_generate_cancel", () => null);
    await showPage(fake);
    await userEvent.click(pool().getByRole("button", { name: "AI 生成问题" }));
    await userEvent.click(screen.getByRole("button", { name: "开始生成" }));
    const running = screen.getByRole("dialog", { name: "AI 生成问题" });
    expect(running).toHaveTextContent("整理品牌信息…");
    await userEvent.click(
      within(running).getByRole("button", { name: "取消" }),
    );
    const [{ taskId }] = fake.backend.callsOf("ai_generate_questions");
    expect(fake.backend.callsOf("ai_generate_cancel")).toEqual([{ taskId }]);
    await act(async () => run.reject(answer));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText(new RegExp(shown))).toBeInTheDocument();
  });
});

describe("workbook import", () => {
  it("saves the template where the save dialog says", async () => {
    const fake = await showPage(fakeProjects());
    fake.backend.handle(
      "plugin:dialog|save",
      () => "/home/u/问题导入模板.xlsx",
    );
    fake.backend.handle("generate_question_template", (a) => a.savePath ?? "");
    await userEvent.click(pool().getByRole("button", { name: "Excel 导入" }));
    await userEvent.click(screen.getByRole("button", { name: "下载示例模板" }));
    expect(fake.backend.callsOf("plugin:dialog|save")).toEqual([
      {
        options: {
          title: "保存问题导入模板",
          defaultPath: "问题导入模板.xlsx",
          filters: [{ name: "Excel", extensions: ["xlsx"] }],
        },
      },
    ]);
    expect(
      await screen.findByText("模板已保存到：/home/u/问题导入模板.xlsx"),
    ).toBeInTheDocument();
  });

  it.each([
    { count: 3, text: "成功导入 3 个问题", again: true },
    {
      count: 0,
      text: "成功导入 0 个问题（文件中无新问题，或全部与已有问题重复）",
      again: false,
    },
  ])("reports $count imported questions", async ({ count, text, again }) => {
    const fake = await showPage(fakeProjects());
    fake.backend.handle("plugin:dialog|open", () => "/data/q.xlsx");
    fake.backend.handle("import_questions_excel", () => count);
    await userEvent.click(pool().getByRole("button", { name: "Excel 导入" }));
    await userEvent.click(
      screen.getByRole("button", { name: "选择 Excel 文件" }),
    );
    expect(fake.backend.callsOf("import_questions_excel")).toEqual([
      { projectId: "p1", filePath: "/data/q.xlsx" },
    ]);
    const d = await screen.findByRole("dialog", { name: "Excel 批量导入问题" });
    await waitFor(() => expect(d).toHaveTextContent("导入完成"));
    expect(d).toHaveTextContent(text);
    expect(announced()).toBe(`导入完成。${text}`);
    expect(within(d).queryByRole("button", { name: "继续导入" }) !== null).toBe(
      again,
    );
  });

  it("imports the first workbook dropped on the window and shows a failure in the dialog", async () => {
    const fake = await showPage(fakeProjects());
    fake.backend.handle("import_questions_excel", () => {
      throw "打开 Excel 失败: 不是 zip 文件";
    });
    await userEvent.click(pool().getByRole("button", { name: "Excel 导入" }));
    await act(async () =>
      fake.backend.emit(DRAG_DROP_EVENT, {
        paths: ["/a/readme.txt", "/a/Q.XLSX", "/a/b.xlsx"],
      }),
    );
    expect(fake.backend.callsOf("import_questions_excel")).toEqual([
      { projectId: "p1", filePath: "/a/Q.XLSX" },
    ]);
    expect(
      await findMessage(screen.getByRole("dialog"), "error"),
    ).toHaveTextContent("打开 Excel 失败: 不是 zip 文件");
  });
});

describe("knowledge base", () => {
  it("imports the valid lines of the bulk text", async () => {
    const fake = fakeProjects();
    fake.backend.handle("add_knowledge", (a) => entry("k", a));
    await showPage(fake);
    const kb = within(screen.getByTestId("knowledge-base"));
    await userEvent.click(kb.getByRole("button", { name: "批量导入" }));
    await userEvent.type(
      kb.getByLabelText("批量导入知识"),
      "产品参数|容量|1.5 升{Enter}杂项|x|y{Enter}成立|2015 年",
    );
    await userEvent.click(kb.getByRole("button", { name: "导入" }));
    expect(await kb.findByText("导入 2 条")).toBeInTheDocument();
    expect(fake.backend.callsOf("add_knowledge")).toEqual([
      {
        projectId: "p1",
        category: "产品参数",
        title: "容量",
        content: "1.5 升",
      },
      {
        projectId: "p1",
        category: "品牌事实",
        title: "成立",
        content: "2015 年",
      },
    ]);
  });

  it("adds an empty entry to an open category and saves it edited", async () => {
    const fake = fakeProjects();
    fake.backend.handle("add_knowledge", (a) => entry("k1", a));
    fake.backend.handle("update_knowledge", () => null);
    await showPage(fake);
    const kb = within(screen.getByTestId("knowledge-base"));
    await userEvent.click(kb.getByRole("button", { name: /^FAQ/ }));
    expect(kb.getByText("还没有条目——点上方「添加」新建")).toBeInTheDocument();
    await userEvent.click(kb.getByRole("button", { name: "添加" }));
    await userEvent.type(kb.getByLabelText("标题"), "保修多久？");
    await userEvent.type(kb.getByLabelText("内容"), "两年");
    await userEvent.click(kb.getByRole("button", { name: "保存" }));
    expect(fake.backend.callsOf("add_knowledge")).toEqual([
      { projectId: "p1", category: "FAQ", title: "", content: "" },
    ]);
    expect(fake.backend.callsOf("update_knowledge")).toEqual([
      { id: "k1", category: "FAQ", title: "保修多久？", content: "两年" },
    ]);
    expect(kb.getByRole("button", { name: /^FAQ/ })).toHaveTextContent(
      "FAQ1 条",
    );
  });

  it.each([
    {
      name: "取消",
      leave: async (kb: ReturnType<typeof within>) =>
        userEvent.click(kb.getByRole("button", { name: "取消" })),
      left: 1,
    },
    {
      name: "editing another entry",
      leave: async (kb: ReturnType<typeof within>) =>
        userEvent.click(kb.getByRole("button", { name: /^编辑：/ })),
      left: 1,
    },
    {
      name: "adding another entry",
      leave: async (kb: ReturnType<typeof within>) =>
        userEvent.click(kb.getByRole("button", { name: "添加" })),
      left: 2,
    },
  ])(
    "leaves no empty entry when a new one is left by $name",
    async ({ leave, left }) => {
      const fake = fakeProjects();
      const stored = [
        {
          id: "old",
          category: "FAQ",
          title: "保修多久？",
          content: "两年",
          sortOrder: 0,
        },
      ];
      let next = 1;
      fake.backend.handle("list_knowledge", () => stored);
      fake.backend.handle("add_knowledge", (a) => entry(`new${next++}`, a));
      fake.backend.handle("delete_knowledge", () => null);
      await showPage(fake);
      const kb = within(screen.getByTestId("knowledge-base"));
      await userEvent.click(kb.getByRole("button", { name: /^FAQ/ }));
      await kb.findByText("保修多久？");
      await userEvent.click(kb.getByRole("button", { name: "添加" }));
      expect(kb.getByRole("button", { name: /^FAQ/ })).toHaveTextContent(
        "FAQ2 条",
      );
      await leave(kb);
      await waitFor(() =>
        expect(fake.backend.callsOf("delete_knowledge")).toEqual([
          { id: "new1" },
        ]),
      );
      expect(kb.getByRole("button", { name: /^FAQ/ })).toHaveTextContent(
        `FAQ${left} 条`,
      );
      // The stored entry stays, shown or opened for editing.
      expect(
        kb.queryByText("保修多久？") ?? kb.queryByDisplayValue("保修多久？"),
      ).not.toBeNull();
    },
  );

  it("keeps a saved entry when its editing is cancelled", async () => {
    const fake = fakeProjects();
    fake.backend.handle("list_knowledge", () => [
      {
        id: "old",
        category: "FAQ",
        title: "保修多久？",
        content: "两年",
        sortOrder: 0,
      },
    ]);
    fake.backend.handle("delete_knowledge", () => null);
    await showPage(fake);
    const kb = within(screen.getByTestId("knowledge-base"));
    await userEvent.click(kb.getByRole("button", { name: /^FAQ/ }));
    await userEvent.click(await kb.findByRole("button", { name: /^编辑：/ }));
    await userEvent.clear(kb.getByLabelText("标题"));
    await userEvent.click(kb.getByRole("button", { name: "取消" }));
    expect(fake.backend.callsOf("delete_knowledge")).toEqual([]);
    expect(kb.getByText("保修多久？")).toBeInTheDocument();
  });

  it("keeps the new entry open when it cannot be removed", async () => {
    const fake = fakeProjects();
    fake.backend.handle("add_knowledge", (a) => entry("k1", a));
    fake.backend.handle("delete_knowledge", () => {
      throw "database is locked";
    });
    await showPage(fake);
    const kb = within(screen.getByTestId("knowledge-base"));
    await userEvent.click(kb.getByRole("button", { name: /^FAQ/ }));
    await userEvent.click(kb.getByRole("button", { name: "添加" }));
    await userEvent.click(kb.getByRole("button", { name: "取消" }));
    expect(
      await findMessage(screen.getByTestId("knowledge-base"), "error"),
    ).toHaveTextContent("database is locked");
    expect(kb.getByLabelText("标题")).toBeInTheDocument();
  });

  it("sends the chosen document and reports a cancelled generation", async () => {
    const fake = fakeProjects();
    const answer = deferred<AnswerOf<"ai_generate_knowledge">>();
    fake.backend.handle("plugin:dialog|open", () => "/home/u/品牌手册.docx");
    fake.backend.handle("ai_generate_knowledge", () => answer.promise);
    fake.backend.handle("ai_generate_cancel", () => {
      answer.reject("已取消生成");
      return null;
    });
    await showPage(fake);
    await userEvent.click(screen.getByRole("button", { name: "AI 自动生成" }));
    await userEvent.click(screen.getByRole("button", { name: /上传文档/ }));
    expect(await screen.findByText("/home/u/品牌手册.docx")).toBeVisible();
    expect(fake.backend.callsOf("plugin:dialog|open")).toEqual([
      {
        options: {
          multiple: false,
          filters: [{ name: "文档", extensions: ["txt", "md", "docx"] }],
        },
      },
    ]);
    await userEvent.click(screen.getByRole("button", { name: "开始生成" }));
    expect(
      await screen.findByText(
        "正在读取官网并生成知识草稿（通常 1–3 分钟，资料多时更久）…",
      ),
    ).toBeInTheDocument();
    const call = fake.backend.callsOf("ai_generate_knowledge")[0];
    expect(call).toMatchObject({ docPath: "/home/u/品牌手册.docx" });
    await userEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(fake.backend.callsOf("ai_generate_cancel")).toEqual([
      { taskId: call.taskId },
    ]);
    expect(await screen.findByText("已取消 AI 生成")).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    { name: "no category", untick: true, text: "请至少勾选一个分类" },
    { name: "a failed generation", untick: false, text: "请先填写品牌名" },
  ])("shows $name in the dialog", async ({ untick, text }) => {
    const fake = fakeProjects();
    fake.backend.handle("ai_generate_knowledge", () => {
      throw "请先填写品牌名";
    });
    await showPage(fake);
    await userEvent.click(screen.getByRole("button", { name: "AI 自动生成" }));
    const d = screen.getByRole("dialog", { name: "AI 生成知识库" });
    if (untick)
      for (const box of within(d).getAllByRole("checkbox"))
        await userEvent.click(box);
    await userEvent.click(within(d).getByRole("button", { name: "开始生成" }));
    expect(
      await findMessage(screen.getByRole("dialog"), "error"),
    ).toHaveTextContent(text);
    expect(fake.backend.callsOf("ai_generate_knowledge").length).toBe(
      untick ? 0 : 1,
    );
  });

  it("shows the back end's text when the knowledge base cannot be read", async () => {
    const fake = fakeProjects();
    fake.backend.handle("list_knowledge", () => {
      throw "命令 list_knowledge 在当前版本中尚未实现。";
    });
    await showPage(fake);
    expect(
      await findMessage(screen.getByTestId("knowledge-base"), "error"),
    ).toHaveTextContent("命令 list_knowledge 在当前版本中尚未实现。");
  });

  it("saves only the ticked AI drafts", async () => {
    const fake = fakeProjects();
    fake.backend.handle("ai_generate_knowledge", () => ({
      entries: [
        { category: "品牌事实", title: "成立", content: "2015 年成立于杭州" },
        { category: "FAQ", title: "保修？", content: "整机保修两年" },
      ],
      model: "deepseek-chat",
      provider: "deepseek",
      providerName: "DeepSeek（深度求索）",
      siteReachable: true,
      warnings: ["官网仅读取到 1 页"],
    }));
    fake.backend.handle("add_knowledge", (a) => entry("k", a));
    await showPage(fake);
    await userEvent.click(screen.getByRole("button", { name: "AI 自动生成" }));
    await userEvent.click(screen.getByRole("checkbox", { name: "资质认证" }));
    await userEvent.click(screen.getByRole("button", { name: "开始生成" }));
    expect(fake.backend.callsOf("ai_generate_knowledge")[0]).toMatchObject({
      projectId: "p1",
      categories: ["品牌事实", "产品参数", "FAQ", "客户案例", "竞品差异"],
      docPath: null,
    });
    const d = await screen.findByRole("dialog", { name: "AI 生成知识库" });
    await waitFor(() =>
      expect(d).toHaveTextContent(
        "由 DeepSeek（深度求索） deepseek-chat 生成（已读取官网）；官网仅读取到 1 页",
      ),
    );
    await userEvent.click(
      within(d).getByRole("checkbox", { name: "保留第 1 条" }),
    );
    await userEvent.click(
      within(d).getByRole("button", { name: "保存所选（1 条）" }),
    );
    expect(fake.backend.callsOf("add_knowledge")).toEqual([
      {
        projectId: "p1",
        category: "FAQ",
        title: "保修？",
        content: "整机保修两年",
      },
    ]);
    expect(
      await screen.findByText("AI 生成并保存了 1 条知识条目"),
    ).toBeInTheDocument();
  });
});
