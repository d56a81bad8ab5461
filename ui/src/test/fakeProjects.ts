import type { Project, Question, QuestionType } from "../api";
import { mockBackend, type Backend } from "./backend";

/**
 * A small in-memory back end for projects and their question pools, with
 * the rules of the real commands that the pages rely on: the name falls
 * back to the brand name, a web site needs a verified domain, and the last
 * project cannot be deleted.
 */
export interface FakeProjects {
  backend: Backend;
  projects: Project[];
  questions: (Question & { projectId: string })[];
  groups: string[];
  sites: Record<string, Record<string, string>>;
  verifiedDomains: Set<string>;
}

const domainOf = (url: string) => {
  try {
    return new URL(url.trim()).hostname.replace(/^www\./, "");
  } catch {
    return null;
  }
};

const questionType = (t: string | null): QuestionType =>
  t === "brand" || t === "competitor" ? t : "category";

export function project(id: string, over: Partial<Project> = {}): Project {
  return {
    id,
    name: `项目${id}`,
    brandName: `品牌${id}`,
    aliases: [],
    competitors: [],
    website: "",
    description: "",
    ...over,
  };
}

export function fakeProjects(
  initial: Project[] = [project("p1")],
  questions: (Question & { projectId: string })[] = [],
): FakeProjects {
  const backend = mockBackend();
  const state: FakeProjects = {
    backend,
    projects: initial.map((p) => ({ ...p })),
    questions: questions.map((q) => ({ ...q })),
    groups: [],
    sites: {},
    verifiedDomains: new Set(),
  };
  let nextId = 1;
  const find = (id: string) => state.projects.find((p) => p.id === id);

  backend.handle("list_projects", () =>
    state.projects.map(({ id, name, brandName }) => ({ id, name, brandName })),
  );
  backend.handle(
    "get_project",
    (a) => find(a.projectId) ?? project(a.projectId),
  );
  backend.handle("create_project", (a) => {
    if (!a.name.trim() || !a.brandName.trim()) throw "项目名和品牌名不能为空";
    const id = `new-${nextId++}`;
    state.projects.push(
      project(id, {
        name: a.name.trim(),
        brandName: a.brandName.trim(),
      }),
    );
    return id;
  });
  backend.handle("update_project", (a) => {
    if (!a.brandName.trim()) throw "品牌名不能为空";
    const website = a.website.trim();
    const existing = find(a.projectId);
    if (website) {
      const domain = domainOf(website);
      if (!domain)
        throw "官网地址无效：请填写形如 https://www.example.com 的网址，或留空";
      const before = existing ? domainOf(existing.website) : null;
      if (domain !== before && !state.verifiedDomains.has(domain))
        throw `站点 ${domain} 未通过所有权验证——请先在「官网体检」页完成文件验证（下载验证文件 → 上传到站点根目录 → 在线验证）`;
    }
    const next: Project = {
      id: a.projectId,
      name: a.name.trim() || a.brandName.trim(),
      brandName: a.brandName,
      aliases: a.aliases,
      competitors: a.competitors,
      website,
      description: a.description.trim(),
    };
    if (existing) Object.assign(existing, next);
    else state.projects.push(next);
    return null;
  });
  backend.handle("delete_project", (a) => {
    if (state.projects.length <= 1) throw "至少保留一个项目";
    state.projects = state.projects.filter((p) => p.id !== a.projectId);
    return null;
  });
  backend.handle("get_competitor_sites", (a) => state.sites[a.projectId] ?? {});
  backend.handle("set_competitor_sites", (a) => {
    state.sites[a.projectId] = a.sites;
    return null;
  });
  backend.handle("list_questions", (a) =>
    state.questions
      .filter((q) => q.projectId === a.projectId)
      .map((q) => ({
        id: q.id,
        question: q.question,
        questionType: q.questionType,
        enabled: q.enabled,
        group: q.group,
      })),
  );
  backend.handle("list_question_groups", () => state.groups);
  backend.handle("add_question", (a) => {
    state.questions.push({
      id: `q${nextId++}`,
      projectId: a.projectId,
      question: a.question.trim(),
      // The page sends one of the question types; the wrapper takes any text.
      questionType: questionType(a.questionType),
      group: a.group ?? "general",
      enabled: true,
    });
    return null;
  });
  backend.handle("list_knowledge", () => []);
  // The user uploads each file generated here before checking it.
  backend.handle("create_site_verification", (a) => {
    const domain = domainOf(a.url) ?? "";
    const fileName = "kelvarine-verification-token.txt";
    return {
      domain,
      fileName,
      filePath: `/home/u/Downloads/${fileName}`,
      verified: false,
    };
  });
  backend.handle("check_site_verification", (a) => {
    const domain = domainOf(a.url) ?? "";
    state.verifiedDomains.add(domain);
    return { domain, verified: true };
  });
  backend.handle("get_site_verification", (a) => {
    const domain = domainOf(a.url) ?? "";
    return state.verifiedDomains.has(domain)
      ? {
          domain,
          fileName: "kelvarine-verification-token.txt",
          verified: true,
          verifiedAt: 1781000000,
        }
      : { domain, verified: false as const };
  });
  return state;
}
