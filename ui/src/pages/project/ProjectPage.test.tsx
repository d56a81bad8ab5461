import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useProjectsStore } from "../../stores/projects";
import { failure, success } from "../../lib/messages";
import { deferred, flush } from "../../test/backend";
import { useToastStore } from "../../stores/toast";
import {
  fakeProjects,
  project,
  type FakeProjects,
} from "../../test/fakeProjects";
import { ProjectPage } from "./ProjectPage";
import { findMessage, messageIn } from "../../test/messages";

async function showPage(fake: FakeProjects, activeId = fake.projects[0].id) {
  await useProjectsStore.getState().load();
  useProjectsStore.getState().setActive(activeId);
  render(<ProjectPage />);
  await screen.findByTestId("profile-card");
  return fake;
}

const dialog = () => screen.getByRole("dialog");
const field = (label: string) => within(dialog()).getByLabelText(label);

async function fill(label: string, text: string) {
  await userEvent.clear(field(label));
  if (text) await userEvent.type(field(label), text);
}

beforeEach(() => {
  useProjectsStore.setState({ projects: [], activeId: "", loaded: false });
  useToastStore.setState({ msg: null });
});

describe("project dialog", () => {
  it("creates a project named after its brand and makes it active", async () => {
    const fake = await showPage(fakeProjects());
    await userEvent.click(screen.getByRole("button", { name: "新建项目" }));
    await fill("品牌名 *", "飞鹤");
    await fill("别名（逗号分隔）", "飞鹤乳业， Feihe");
    await userEvent.click(
      within(dialog()).getByRole("button", { name: "保存" }),
    );

    await waitFor(() =>
      expect(useProjectsStore.getState().activeId).toBe("new-1"),
    );
    expect(fake.backend.callsOf("create_project")).toEqual([
      { name: "飞鹤", brandName: "飞鹤" },
    ]);
    expect(fake.projects.find((p) => p.id === "new-1")).toMatchObject({
      name: "飞鹤",
      aliases: ["飞鹤乳业", "Feihe"],
    });
    // A new project has no stored sites: nothing to write.
    expect(fake.backend.callsOf("set_competitor_sites")).toEqual([]);
    expect(useToastStore.getState().msg).toEqual(
      success("项目已创建，可继续生成问题"),
    );
  });

  it("closes only once the new project is current, so a project chosen afterwards stays", async () => {
    const fake = await showPage(fakeProjects());
    const first = fake.projects[0].id;
    const listed = deferred();
    fake.backend.handle("list_projects", async () => {
      await listed.promise;
      return fake.projects.map(({ id, name, brandName }) => ({
        id,
        name,
        brandName,
      }));
    });
    await userEvent.click(screen.getByRole("button", { name: "新建项目" }));
    await fill("品牌名 *", "飞鹤");
    await userEvent.click(
      within(dialog()).getByRole("button", { name: "保存" }),
    );
    await waitFor(() =>
      expect(fake.backend.callsOf("update_project")).toHaveLength(1),
    );
    await flush();
    // The list is still on its way: the dialog stays.
    expect(dialog()).toBeInTheDocument();
    expect(useProjectsStore.getState().activeId).toBe(first);

    listed.resolve(undefined);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(useProjectsStore.getState().activeId).toBe("new-1");
    useProjectsStore.getState().setActive(first);
    await flush();
    expect(useProjectsStore.getState().activeId).toBe(first);
  });

  it("refuses an empty brand name without asking the back end", async () => {
    const fake = await showPage(fakeProjects());
    await userEvent.click(screen.getByRole("button", { name: "新建项目" }));
    await fill("项目名", "只有项目名");
    await userEvent.click(
      within(dialog()).getByRole("button", { name: "保存" }),
    );
    const told = messageIn(dialog(), "error");
    expect(told).toHaveTextContent("品牌名不能为空");
    // The error is the field's: marked, and described by the message.
    const brand = within(dialog()).getByLabelText("品牌名 *");
    expect(brand).toHaveAttribute("aria-required", "true");
    expect(brand).toHaveAttribute("aria-invalid", "true");
    expect(brand).toHaveAccessibleDescription("品牌名不能为空");
    expect(within(dialog()).getByLabelText("项目名")).not.toHaveAttribute(
      "aria-invalid",
    );
    // The failure is spoken where orca listens: its line, named by it, takes
    // the focus (orca says nothing of a text field that a script focuses),
    // and again after a second press of 保存; each time it is also a new
    // element in the live region inside the open dialog.
    const line = within(dialog()).getByRole("alert", {
      name: "品牌名不能为空",
    });
    expect(line).toHaveFocus();
    const region = dialog().querySelector("[data-live-region='assertive']");
    const first = region?.firstElementChild;
    expect(first).toHaveTextContent("品牌名不能为空");
    await userEvent.click(
      within(dialog()).getByRole("button", { name: "保存" }),
    );
    expect(line).toHaveFocus();
    expect(region?.firstElementChild).not.toBe(first);
    expect(region).toHaveTextContent("品牌名不能为空");
    expect(fake.backend.callsOf("create_project")).toEqual([]);
  });

  it("saves every other field of a new project whose web site is not verified, says so beside the field, and saves the site once verified", async () => {
    // jsdom does not scroll: the elements asked to come into view are recorded.
    const shown = vi.fn();
    Object.defineProperty(Element.prototype, "scrollIntoView", {
      value: shown,
      configurable: true,
      writable: true,
    });
    try {
      const fake = await showPage(fakeProjects());
      await userEvent.click(screen.getByRole("button", { name: "新建项目" }));
      await fill("品牌名 *", "飞鹤");
      await fill("别名（逗号分隔）", "飞鹤乳业，Feihe");
      await fill("竞品（逗号分隔，1–5 个）", "伊利，君乐宝");
      await fill("官网（选填）", "https://feihe.com");
      await fill("业务描述", "婴幼儿奶粉");
      await userEvent.click(
        within(dialog()).getByRole("button", { name: "保存" }),
      );

      // Beside the web-site field, and brought into view.
      const website = field("官网（选填）").parentElement!;
      const note = await within(website).findByText(/官网未保存：/);
      expect(note).toHaveTextContent("站点 feihe.com 未通过所有权验证");
      expect(note).toHaveTextContent(
        "其余信息（别名、竞品、业务描述等）已保存",
      );
      expect(shown.mock.contexts).toContain(note.closest("div.mt-2"));
      // Every other field is stored; the project is listed, not made active.
      expect(fake.projects.find((p) => p.id === "new-1")).toMatchObject({
        brandName: "飞鹤",
        aliases: ["飞鹤乳业", "Feihe"],
        competitors: ["伊利", "君乐宝"],
        description: "婴幼儿奶粉",
        website: "",
      });
      expect(
        screen.getByRole("dialog", { name: "编辑项目" }),
      ).toBeInTheDocument();
      await waitFor(() =>
        expect(useProjectsStore.getState().projects).toHaveLength(2),
      );
      expect(useProjectsStore.getState().activeId).toBe("p1");

      // Verified: the green line replaces the note instead of standing beside it.
      await userEvent.click(
        await within(website).findByRole("button", { name: "生成验证文件" }),
      );
      await userEvent.click(
        await within(website).findByRole("button", { name: "我已上传，验证" }),
      );
      await within(website).findByText("feihe.com 已通过所有权验证");
      expect(within(website).queryByText(/官网未保存/)).toBeNull();
      expect(dialog().querySelector("[data-tone='error']")).toBeNull();

      await userEvent.click(
        within(dialog()).getByRole("button", { name: "保存" }),
      );
      await waitFor(() =>
        expect(useProjectsStore.getState().activeId).toBe("new-1"),
      );
      expect(fake.projects.find((p) => p.id === "new-1")?.website).toBe(
        "https://feihe.com",
      );
      expect(fake.backend.callsOf("create_project")).toHaveLength(1);
      expect(useToastStore.getState().msg).toEqual(
        success("项目已创建，可继续生成问题"),
      );
    } finally {
      delete (Element.prototype as Partial<Element>).scrollIntoView;
    }
  });

  it("keeps editing the project it created when a later step fails, so saving again makes no second one", async () => {
    const fake = await showPage(fakeProjects());
    fake.backend.handle("set_competitor_sites", () => {
      throw "database is locked";
    });
    await userEvent.click(screen.getByRole("button", { name: "新建项目" }));
    await fill("品牌名 *", "飞鹤");
    await fill("竞品（逗号分隔，1–5 个）", "伊利");
    await fill("伊利", "https://yili.com");
    await userEvent.click(
      within(dialog()).getByRole("button", { name: "保存" }),
    );

    expect(await findMessage(dialog(), "error")).toHaveTextContent(
      "database is locked",
    );
    expect(
      screen.getByRole("dialog", { name: "编辑项目" }),
    ).toBeInTheDocument();
    await userEvent.click(
      within(dialog()).getByRole("button", { name: "保存" }),
    );
    await waitFor(() =>
      expect(fake.backend.callsOf("set_competitor_sites")).toHaveLength(2),
    );
    expect(fake.backend.callsOf("create_project")).toHaveLength(1);
  });

  it.each<{
    name: string;
    stored: Record<string, string>;
    competitors: string;
    typeFor: Record<string, string>;
    written: Record<string, string>[];
  }>([
    {
      name: "a changed competitor site is stored, a removed competitor's dropped",
      stored: { 伊利: "https://yili.com", 蒙牛: "https://mengniu.com" },
      competitors: "伊利，君乐宝",
      typeFor: { 君乐宝: "https://jlb.com" },
      written: [{ 伊利: "https://yili.com", 君乐宝: "https://jlb.com" }],
    },
    {
      name: "unchanged sites are not written again",
      stored: { 伊利: "https://yili.com" },
      competitors: "伊利",
      typeFor: {},
      written: [],
    },
  ])("edit: $name", async ({ stored, competitors, typeFor, written }) => {
    const fake = fakeProjects([
      project("p1", { competitors: ["伊利", "蒙牛"] }),
    ]);
    fake.sites.p1 = stored;
    await showPage(fake);
    await userEvent.click(screen.getByRole("button", { name: "编辑" }));
    await waitFor(() => expect(field("伊利")).toHaveValue("https://yili.com"));
    await fill("竞品（逗号分隔，1–5 个）", competitors);
    for (const [name, site] of Object.entries(typeFor)) await fill(name, site);
    await userEvent.click(
      within(dialog()).getByRole("button", { name: "保存" }),
    );

    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(
      fake.backend.callsOf("set_competitor_sites").map((a) => a.sites),
    ).toEqual(written);
    expect(screen.getByRole("status")).toHaveTextContent(
      "品牌配置已保存。如品牌信息有调整，建议重新生成问题池。",
    );
  });

  it("does not wipe competitor sites it could not read", async () => {
    const fake = fakeProjects([project("p1", { competitors: ["伊利"] })]);
    fake.backend.handle("get_competitor_sites", () => {
      throw "数据库已锁定";
    });
    await showPage(fake);
    await userEvent.click(screen.getByRole("button", { name: "编辑" }));
    expect(await findMessage(dialog(), "error")).toHaveTextContent(
      "数据库已锁定",
    );
    await userEvent.click(
      within(dialog()).getByRole("button", { name: "保存" }),
    );
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(fake.backend.callsOf("update_project")).toHaveLength(1);
    expect(fake.backend.callsOf("set_competitor_sites")).toEqual([]);
  });
});

describe("a project list that cannot be read again", () => {
  // The write went through; reading the list afterwards failed. That used to
  // be dropped, leaving a stale list without a word.
  it.each([
    {
      name: "after creating, the page says why the new project is not chosen",
      projects: [project("p1")],
      act: async () => {
        await userEvent.click(screen.getByRole("button", { name: "新建项目" }));
        await fill("品牌名 *", "飞鹤");
        await userEvent.click(
          within(dialog()).getByRole("button", { name: "保存" }),
        );
      },
      page: "数据库已锁定",
      toast: null,
      activeId: "p1",
    },
    {
      name: "after editing, the page says so",
      projects: [project("p1")],
      act: async () => {
        await userEvent.click(screen.getByRole("button", { name: "编辑" }));
        await userEvent.click(
          within(dialog()).getByRole("button", { name: "保存" }),
        );
      },
      page: "数据库已锁定",
      toast: null,
      activeId: "p1",
    },
    {
      name: "after deleting, the toast says so",
      projects: [project("p1"), project("p2")],
      act: async () => {
        await userEvent.click(screen.getByRole("button", { name: "删除" }));
        await userEvent.click(
          within(screen.getByRole("dialog", { name: "⚠ 删除项目" })).getByRole(
            "button",
            { name: "确认删除" },
          ),
        );
      },
      page: null,
      toast: failure("数据库已锁定"),
      activeId: "p1",
    },
  ])("$name", async ({ projects, act, page, toast, activeId }) => {
    const fake = await showPage(fakeProjects(projects));
    fake.backend.handle("list_projects", () => {
      throw "数据库已锁定";
    });
    await act();
    if (page) expect(await screen.findByRole("alert")).toHaveTextContent(page);
    if (toast)
      await waitFor(() => expect(useToastStore.getState().msg).toEqual(toast));
    else expect(useToastStore.getState().msg).toBeNull();
    expect(useProjectsStore.getState().activeId).toBe(activeId);
  });
});

describe("deleting a project", () => {
  it("is not offered while only one project exists", async () => {
    await showPage(fakeProjects());
    expect(screen.getByRole("button", { name: "编辑" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "删除" })).toBeNull();
  });

  it("asks, deletes and falls back to another project", async () => {
    const fake = await showPage(
      fakeProjects([project("p1", { brandName: "甲品牌" }), project("p2")]),
    );
    await userEvent.click(screen.getByRole("button", { name: "删除" }));
    const confirm = screen.getByRole("dialog", { name: "⚠ 删除项目" });
    expect(confirm).toHaveTextContent(
      "确定删除项目「甲品牌」？其问题池与全部探测数据将一并删除，此操作不可恢复。",
    );
    await userEvent.click(
      within(confirm).getByRole("button", { name: "确认删除" }),
    );
    await waitFor(() =>
      expect(useProjectsStore.getState().activeId).toBe("p2"),
    );
    expect(fake.backend.callsOf("delete_project")).toEqual([
      { projectId: "p1" },
    ]);
    expect(useToastStore.getState().msg).toEqual(success("项目已删除"));
  });

  it("shows a refusal inside the dialog", async () => {
    const fake = await showPage(fakeProjects([project("p1"), project("p2")]));
    fake.backend.handle("delete_project", () => {
      throw "至少保留一个项目";
    });
    await userEvent.click(screen.getByRole("button", { name: "删除" }));
    await userEvent.click(screen.getByRole("button", { name: "确认删除" }));
    expect(await findMessage(dialog(), "error")).toHaveTextContent(
      "至少保留一个项目",
    );
  });
});

describe("profile card", () => {
  it.each([
    {
      name: "a bare project",
      p: project("p1", { brandName: " " }),
      texts: [
        "未设置品牌名",
        "竞品：未设置",
        "官网：未设置",
        "未设置（填写后可让 AI 生成更精准的问题）",
      ],
    },
    {
      name: "a full project",
      p: project("p1", {
        brandName: "飞鹤",
        aliases: ["飞鹤乳业", "Feihe"],
        competitors: ["伊利", "君乐宝"],
        website: "https://feihe.com",
        description: "婴幼儿奶粉",
      }),
      texts: [
        "别名：飞鹤乳业、Feihe",
        "竞品：伊利、君乐宝",
        "https://feihe.com",
        "未验证",
        "婴幼儿奶粉",
      ],
    },
  ])("shows $name", async ({ p, texts }) => {
    await showPage(fakeProjects([p]));
    const card = screen.getByTestId("profile-card");
    for (const t of texts) expect(card).toHaveTextContent(t);
  });

  it("shows the verification date of a verified site", async () => {
    const fake = fakeProjects([
      project("p1", { website: "https://feihe.com" }),
    ]);
    fake.backend.handle("get_site_verification", () => ({
      domain: "feihe.com",
      fileName: "kelvarine-verification-abc.txt",
      verified: true,
      verifiedAt: Date.UTC(2026, 4, 3, 12) / 1000,
    }));
    await showPage(fake);
    expect(
      await within(screen.getByTestId("profile-card")).findByText(/已验证/),
    ).toHaveTextContent(
      `已验证 ${new Date(Date.UTC(2026, 4, 3, 12)).toLocaleDateString("zh-CN")}`,
    );
  });
});
