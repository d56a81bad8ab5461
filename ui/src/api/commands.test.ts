import { afterEach, describe, expect, it } from "vitest";
import {
  createMockTransport,
  setTransport,
  type InvokeArgs,
  type Transport,
} from "../bridge";
import { flush, mockBackend } from "../test/backend";
import { recordedAnswers } from "./answers.contract";
import { EVENT_WRAPPERS, WRAPPERS, api } from "./commands";

afterEach(() => setTransport(null));

const snake = (name: string) =>
  name.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);
const RENAMED: Record<string, string> = {
  catalog: "get_platform_catalog",
  project: "get_project",
  estimateCost: "estimate_probe_cost",
  testConnection: "test_provider_connection",
};

describe("wrapper table", () => {
  it("has the 108 command wrappers and 6 event subscriptions, each named once", () => {
    expect(WRAPPERS).toHaveLength(108);
    expect(EVENT_WRAPPERS.map((e) => e.event)).toEqual([
      "update-download-progress",
      "automation-notice",
      "automation-run",
      "probe-progress",
      "analysis-progress",
      "site-audit-progress",
    ]);
    expect(new Set(WRAPPERS.map((w) => w.cmd)).size).toBe(108);
  });

  it("invokes the command of the wrapper's name in snake_case, or its documented rename", () => {
    const wrong = WRAPPERS.filter(
      (w) => w.cmd !== (RENAMED[w.wrapper] ?? snake(w.wrapper)),
    );
    expect(wrong).toEqual([]);
  });

  it("has no wrapper for ping or rewrite_content", () => {
    expect(WRAPPERS.map((w) => w.cmd)).not.toEqual(
      expect.arrayContaining(["ping"]),
    );
    expect(WRAPPERS.map((w) => w.cmd)).not.toEqual(
      expect.arrayContaining(["rewrite_content"]),
    );
  });
});

// Wrappers whose parameters are read as objects need something to read.
const STRUCTURED: Record<string, unknown[]> = {
  updateProject: [
    "p",
    {
      name: "n",
      brandName: "b",
      aliases: [],
      competitors: [],
      website: "",
      description: "",
    },
  ],
  startProbeRun: [
    { projectId: "p", platformIds: [], questions: [], taskId: "t" },
  ],
  setManualOverride: [
    "s",
    { mentioned: true, sentiment: "positive", note: "" },
  ],
  setSmtpSettings: [
    { host: "h", port: 465, user: "u", pass: "", reportTo: "r" },
  ],
  aiGenerateQuestions: [{ projectId: "p", spec: [], avoid: [], taskId: "t" }],
  addContentItem: ["p", "https://example.com/a", "", ""],
};

/** Records the argument object exactly as a wrapper built it, before any serialisation. */
function recordingTransport(sent: InvokeArgs[]): Transport {
  return {
    kind: "mock",
    invoke: async (_cmd, args) => {
      sent.push(args);
      return null;
    },
    listen: async () => () => {},
  };
}

describe("argument keys", () => {
  it.each(WRAPPERS.map((w) => [w.wrapper, w] as const))(
    "%s sends exactly its declared keys",
    async (name, info) => {
      const sent: InvokeArgs[] = [];
      setTransport(recordingTransport(sent));
      const fn = api[name as keyof typeof api] as (
        ...a: unknown[]
      ) => Promise<unknown>;
      await fn(...(STRUCTURED[name] ?? []));
      expect(Object.keys(sent[0]).sort()).toEqual([...info.keys].sort());
    },
  );
});

describe("argument shaping", () => {
  const detailAllNull = {
    provider: null,
    sentiment: null,
    mentioned: null,
    query: null,
    sinceTs: null,
  };
  it.each<[string, () => Promise<unknown>, string, InvokeArgs]>([
    [
      "addQuestion without type and group",
      () => api.addQuestion("p", "问"),
      "add_question",
      { projectId: "p", question: "问", questionType: null, group: null },
    ],
    [
      "importQuestions without type and group",
      () => api.importQuestions("p", "甲\n乙"),
      "import_questions",
      { projectId: "p", text: "甲\n乙", questionType: null, group: null },
    ],
    [
      "startProbeRun without sample count",
      () =>
        api.startProbeRun({
          projectId: "p",
          platformIds: ["ark"],
          questions: ["q"],
          taskId: "t",
        }),
      "start_probe_run",
      {
        projectId: "p",
        platformIds: ["ark"],
        questions: ["q"],
        sampleCount: null,
        taskId: "t",
      },
    ],
    [
      "startProbeRun with a fractional sample count",
      () =>
        api.startProbeRun({
          projectId: "p",
          platformIds: [],
          questions: [],
          sampleCount: 3.9,
          taskId: "t",
        }),
      "start_probe_run",
      {
        projectId: "p",
        platformIds: [],
        questions: [],
        sampleCount: 3,
        taskId: "t",
      },
    ],
    [
      "estimateCost counts as integers",
      () => api.estimateCost(["ark"], 2.7, 3),
      "estimate_probe_cost",
      { platformIds: ["ark"], questionCount: 2, sampleCount: 3 },
    ],
    [
      "topCitedUrls without limit",
      () => api.topCitedUrls("p"),
      "top_cited_urls",
      { projectId: "p", limit: null },
    ],
    [
      "listSiteAudits with limit",
      () => api.listSiteAudits("p", 20),
      "list_site_audits",
      { projectId: "p", limit: 20 },
    ],
    [
      "listAutomationRuns without limit",
      () => api.listAutomationRuns("t"),
      "list_automation_runs",
      { taskId: "t", limit: null },
    ],
    [
      "analyzeMetricCard serialises the card",
      () =>
        api.analyzeMetricCard("p", "mentionRate", "提及率", {
          valueText: "42%",
        }),
      "analyze_metric_card",
      {
        projectId: "p",
        metricKey: "mentionRate",
        metricLabel: "提及率",
        dataJson: '{"valueText":"42%"}',
        refresh: false,
      },
    ],
    [
      "analyzeSourceData defaults to no refresh",
      () => api.analyzeSourceData("p", "sources"),
      "analyze_source_data",
      { projectId: "p", kind: "sources", refresh: false },
    ],
    [
      "analyzePending without limit",
      () => api.analyzePending(),
      "analyze_pending",
      { batchLimit: null },
    ],
    [
      "runSiteAudit never says competitor",
      () => api.runSiteAudit("p", "https://example.com"),
      "run_site_audit",
      { projectId: "p", url: "https://example.com", isCompetitor: null },
    ],
    [
      "getBrandInsights without force",
      () => api.getBrandInsights("p"),
      "get_brand_insights",
      { projectId: "p", force: null },
    ],
    [
      "addContentItem with a blank title",
      () => api.addContentItem("p", "u", "  ", "备注"),
      "add_content_item",
      { projectId: "p", url: "u", title: null, note: "备注" },
    ],
    [
      "addContentItem with a title",
      () => api.addContentItem("p", "u", "标题", ""),
      "add_content_item",
      { projectId: "p", url: "u", title: "标题", note: "" },
    ],
    [
      "getCalibrationQuestions without count",
      () => api.getCalibrationQuestions("p"),
      "get_calibration_questions",
      { projectId: "p", count: null },
    ],
    [
      "getCitationRegistry in whole seconds",
      () => api.getCitationRegistry("p", 1700000000.75),
      "get_citation_registry",
      { projectId: "p", sinceTs: 1700000000 },
    ],
    [
      "listAutomation for all projects",
      () => api.listAutomation(),
      "list_automation",
      { projectId: null },
    ],
    [
      "setAutomationTask without url",
      () => api.setAutomationTask("p", "audit", "0 0 9 * * 1", true),
      "set_automation_task",
      {
        projectId: "p",
        kind: "audit",
        cron: "0 0 9 * * 1",
        enabled: true,
        url: null,
      },
    ],
    [
      "getAutomationCalendar without days",
      () => api.getAutomationCalendar(),
      "get_automation_calendar",
      { days: null },
    ],
    [
      "exportDetailCsv without filters",
      () => api.exportDetailCsv("p"),
      "export_detail_csv",
      { projectId: "p", ...detailAllNull },
    ],
    [
      "exportDetailCsv keeps the fraction of sinceTs",
      () =>
        api.exportDetailCsv("p", { provider: "ark", sinceTs: 1700000000.5 }),
      "export_detail_csv",
      {
        projectId: "p",
        ...detailAllNull,
        provider: "ark",
        sinceTs: 1700000000.5,
      },
    ],
    [
      "exportReport without brief",
      () => api.exportReport("p"),
      "export_report",
      { projectId: "p", brief: null },
    ],
    [
      "prepareVariantProbe without count",
      () => api.prepareVariantProbe("p", "q"),
      "prepare_variant_probe",
      { projectId: "p", question: "q", variantCount: null },
    ],
    [
      "aiGenerateQuestions without group",
      () =>
        api.aiGenerateQuestions({
          projectId: "p",
          spec: [{ type: "brand", count: 4 }],
          avoid: ["a"],
          taskId: "t",
        }),
      "ai_generate_questions",
      {
        projectId: "p",
        spec: [{ type: "brand", count: 4 }],
        avoid: ["a"],
        group: null,
        taskId: "t",
      },
    ],
    [
      "aiGenerateKnowledge without document and task id",
      () => api.aiGenerateKnowledge("p", ["FAQ"]),
      "ai_generate_knowledge",
      { projectId: "p", categories: ["FAQ"], docPath: null, taskId: "" },
    ],
    [
      "discoverModels with the stored key",
      () => api.discoverModels("ark"),
      "discover_models",
      { provider: "ark", apiKey: null },
    ],
    [
      "testConnection with the stored key",
      () => api.testConnection("ark", undefined, ""),
      "test_provider_connection",
      { provider: "ark", apiKey: null, model: "" },
    ],
    [
      "setManualOverride without rank",
      () =>
        api.setManualOverride("s", {
          mentioned: false,
          sentiment: "neutral",
          note: "",
        }),
      "set_manual_override",
      {
        snapshotId: "s",
        mentioned: false,
        rank: null,
        sentiment: "neutral",
        note: "",
      },
    ],
    [
      "setSmtpSettings sends the port as an integer",
      () =>
        api.setSmtpSettings({
          host: "h",
          port: 465.0,
          user: "u",
          pass: "",
          reportTo: "r",
        }),
      "set_smtp_settings",
      { host: "h", port: 465, user: "u", pass: "", reportTo: "r" },
    ],
    [
      "setQuestionGroupEnabled for the ungrouped questions",
      () => api.setQuestionGroupEnabled("p", null, false),
      "set_question_group_enabled",
      { projectId: "p", group: null, enabled: false },
    ],
    [
      "generateQuestionTemplate without a path",
      () => api.generateQuestionTemplate(),
      "generate_question_template",
      { savePath: null },
    ],
  ])("%s", async (_, call, cmd, expected) => {
    // Any command of the table, each answered alike: only what is sent counts.
    const backend = createMockTransport();
    setTransport(backend);
    backend.handle(cmd, () => null);
    await call();
    expect(backend.callsOf(cmd)).toEqual([expected]);
  });

  it("rejects with the back end's error text", async () => {
    const backend = mockBackend();
    backend.handle("get_project", () => {
      throw "项目不存在";
    });
    await expect(api.project("x")).rejects.toBe("项目不存在");
  });
});

describe("event subscriptions", () => {
  it("deliver payloads until unsubscribed", async () => {
    const backend = mockBackend();
    const got: unknown[] = [];
    const off = api.onAutomationNotice((p) => got.push(p));
    await flush();
    backend.emit("automation-notice", { level: "warn", message: "负面" });
    off();
    backend.emit("automation-notice", { level: "warn", message: "之后" });
    expect(got).toEqual([{ level: "warn", message: "负面" }]);
  });

  it("stop even when unsubscribed before the subscription was in place", async () => {
    const backend = mockBackend();
    const got: unknown[] = [];
    const off = api.onProbeProgress((p) => got.push(p));
    off();
    await flush();
    backend.emit("probe-progress", {
      event: "platform_start",
      platform: "ark",
    });
    expect(got).toEqual([]);
  });
});

describe("recorded answers", () => {
  it("check the result type of every wrapper but installUpdate, against the back end's recording", () => {
    const checked = new Set(Object.keys(recordedAnswers));
    const missing = WRAPPERS.map((w) => w.wrapper).filter(
      (w) => w !== "installUpdate" && !checked.has(w),
    );
    expect(missing).toEqual([]);
    expect(recordedAnswers.listProjects).toContainEqual(
      expect.objectContaining({ id: "default" }),
    );
  });
});
