import { command, int, opt, optInt, subscription } from "./define";
import type {
  AiAnalysisResult,
  AnalysisProgress,
  AppPrefs,
  AutomationBudget,
  AutomationCalendar,
  AutomationNotice,
  AutomationRunOutcome,
  AutomationRunState,
  AutomationRunView,
  AutomationTaskView,
  CalibrationEntry,
  ConnectionTest,
  ContentItem,
  CostEstimate,
  DetailFilters,
  GenTypeSpec,
  GeneratedKnowledge,
  GeneratedQuestions,
  GeoAssetDrafts,
  GeoAssetFiles,
  KnowledgeEntry,
  ManualOverrideInput,
  NlCreatedTask,
  PlatformCard,
  ProbePlatformResult,
  ProbeProgress,
  Project,
  ProjectFields,
  ProjectSummary,
  ProviderConfig,
  Question,
  SiteAuditProgress,
  VerificationFile,
  VerificationStatus,
  VerifiedDomain,
  SmtpSettings,
  SmtpSettingsInput,
  StartProbeRunArgs,
  UpdateCheckResult,
  UpdateConfig,
  UpdateDownloadProgress,
  WebhookSettings,
  WhiteLabelSettings,
  AuditComparison,
  BrandInsights,
  BrandSourceDiscovery,
  CalibrationOutcome,
  CalibrationRun,
  CitationRegistry,
  CompetitorStats,
  ContentReview,
  Diagnosis,
  FactCheckOutcome,
  FactCheckPlan,
  QuestionMatrix,
  SiteScope,
  SourceAuthority,
  SourceMap,
  TopCitedUrls,
  VariantProbeOutcome,
  VariantProbePlan,
} from "./types";
import type { AnswerRow } from "../lib/answers";
import type { AuditSummary, NewAudit, StoredAudit } from "../lib/audit";
import type { Metrics } from "../lib/dashboard";

/**
 * Every back-end command the pages use, in one table. Pages call these and
 * never `invoke` directly, so that argument names and shapes live in one
 * place. The order is the order of the wrapper table.
 */
export const api = {
  catalog: command<PlatformCard[]>()("get_platform_catalog", [], () => ({})),
  listProjects: command<ProjectSummary[]>()("list_projects", [], () => ({})),
  createProject: command<string>()(
    "create_project",
    ["name", "brandName"],
    (name: string, brandName: string) => ({ name, brandName }),
  ),
  deleteProject: command<null>()(
    "delete_project",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  project: command<Project>()(
    "get_project",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  updateProject: command<null>()(
    "update_project",
    [
      "projectId",
      "name",
      "brandName",
      "aliases",
      "competitors",
      "website",
      "description",
    ],
    (projectId: string, p: ProjectFields) => ({
      projectId,
      name: p.name,
      brandName: p.brandName,
      aliases: p.aliases,
      competitors: p.competitors,
      website: p.website,
      description: p.description,
    }),
  ),
  listQuestions: command<Question[]>()(
    "list_questions",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  addQuestion: command<null>()(
    "add_question",
    ["projectId", "question", "questionType", "group"],
    (
      projectId: string,
      question: string,
      questionType?: string | null,
      group?: string | null,
    ) => ({
      projectId,
      question,
      questionType: opt(questionType),
      group: opt(group),
    }),
  ),
  setQuestionType: command<null>()(
    "set_question_type",
    ["id", "questionType"],
    (id: string, questionType: string) => ({ id, questionType }),
  ),
  renameQuestion: command<null>()(
    "rename_question",
    ["id", "question"],
    (id: string, question: string) => ({ id, question }),
  ),
  setQuestionGroup: command<null>()(
    "set_question_group",
    ["id", "group"],
    (id: string, group: string) => ({ id, group }),
  ),
  addQuestionGroup: command<boolean>()(
    "add_question_group",
    ["projectId", "name"],
    (projectId: string, name: string) => ({ projectId, name }),
  ),
  listQuestionGroups: command<string[]>()(
    "list_question_groups",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  setQuestionGroupEnabled: command<number>()(
    "set_question_group_enabled",
    ["projectId", "group", "enabled"],
    (projectId: string, group: string | null, enabled: boolean) => ({
      projectId,
      group: opt(group),
      enabled,
    }),
  ),
  importQuestions: command<number>()(
    "import_questions",
    ["projectId", "text", "questionType", "group"],
    (
      projectId: string,
      text: string,
      questionType?: string | null,
      group?: string | null,
    ) => ({
      projectId,
      text,
      questionType: opt(questionType),
      group: opt(group),
    }),
  ),
  setQuestionEnabled: command<null>()(
    "set_question_enabled",
    ["id", "enabled"],
    (id: string, enabled: boolean) => ({ id, enabled }),
  ),
  deleteQuestion: command<null>()("delete_question", ["id"], (id: string) => ({
    id,
  })),
  estimateCost: command<CostEstimate>()(
    "estimate_probe_cost",
    ["platformIds", "questionCount", "sampleCount"],
    (platformIds: string[], questionCount: number, sampleCount: number) => ({
      platformIds,
      questionCount: int(questionCount),
      sampleCount: int(sampleCount),
    }),
  ),
  setProviderKey: command<null>()(
    "set_provider_key",
    ["provider", "apiKey", "model", "baseUrl"],
    (provider: string, apiKey: string, model: string, baseUrl: string) => ({
      provider,
      apiKey,
      model,
      baseUrl,
    }),
  ),
  getProviderConfigs: command<ProviderConfig[]>()(
    "get_provider_configs",
    [],
    () => ({}),
  ),
  startProbeRun: command<ProbePlatformResult[]>()(
    "start_probe_run",
    ["projectId", "platformIds", "questions", "sampleCount", "taskId"],
    (a: StartProbeRunArgs) => ({
      projectId: a.projectId,
      platformIds: a.platformIds,
      questions: a.questions,
      sampleCount: optInt(a.sampleCount),
      taskId: a.taskId,
    }),
  ),
  cancelProbeRun: command<null>()(
    "cancel_probe_run",
    ["taskId"],
    (taskId: string) => ({ taskId }),
  ),
  topCitedUrls: command<TopCitedUrls>()(
    "top_cited_urls",
    ["projectId", "limit"],
    (projectId: string, limit?: number | null) => ({
      projectId,
      limit: optInt(limit),
    }),
  ),
  analyzeMetricCard: command<AiAnalysisResult>()(
    "analyze_metric_card",
    ["projectId", "metricKey", "metricLabel", "dataJson", "refresh"],
    (
      projectId: string,
      metricKey: string,
      metricLabel: string,
      data: unknown,
      refresh = false,
    ) => ({
      projectId,
      metricKey,
      metricLabel,
      dataJson: JSON.stringify(data),
      refresh,
    }),
  ),
  analyzeSourceData: command<AiAnalysisResult>()(
    "analyze_source_data",
    ["projectId", "kind", "refresh"],
    (projectId: string, kind: string, refresh = false) => ({
      projectId,
      kind,
      refresh,
    }),
  ),
  analyzePending: command<number>()(
    "analyze_pending",
    ["batchLimit"],
    (batchLimit?: number | null) => ({ batchLimit: optInt(batchLimit) }),
  ),
  setManualOverride: command<null>()(
    "set_manual_override",
    ["snapshotId", "mentioned", "rank", "sentiment", "note"],
    (snapshotId: string, o: ManualOverrideInput) => ({
      snapshotId,
      mentioned: o.mentioned,
      rank: optInt(o.rank),
      sentiment: o.sentiment,
      note: o.note,
    }),
  ),
  getMetrics: command<Metrics>()(
    "get_metrics",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  getQuestionMatrix: command<QuestionMatrix>()(
    "get_question_matrix",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  getCompetitorStats: command<CompetitorStats>()(
    "get_competitor_stats",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  getSourceMap: command<SourceMap>()(
    "get_source_map",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  getCompetitorSites: command<Record<string, string>>()(
    "get_competitor_sites",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  setCompetitorSites: command<null>()(
    "set_competitor_sites",
    ["projectId", "sites"],
    (projectId: string, sites: Record<string, string>) => ({
      projectId,
      sites,
    }),
  ),
  runSiteAudit: command<NewAudit>()(
    "run_site_audit",
    ["projectId", "url", "isCompetitor"],
    (projectId: string, url: string) => ({
      projectId,
      url,
      isCompetitor: null,
    }),
  ),
  listSiteAudits: command<AuditSummary[]>()(
    "list_site_audits",
    ["projectId", "limit"],
    (projectId: string, limit?: number | null) => ({
      projectId,
      limit: optInt(limit),
    }),
  ),
  getSiteAudit: command<StoredAudit>()(
    "get_site_audit",
    ["auditId"],
    (auditId: string) => ({ auditId }),
  ),
  exportSiteAudit: command<string>()(
    "export_site_audit",
    ["auditId"],
    (auditId: string) => ({ auditId }),
  ),
  exportAuditCompare: command<string>()(
    "export_audit_compare",
    ["baseId", "targetId"],
    (baseId: string, targetId: string) => ({ baseId, targetId }),
  ),
  getBrandInsights: command<BrandInsights>()(
    "get_brand_insights",
    ["projectId", "force"],
    (projectId: string, force?: boolean | null) => ({
      projectId,
      force: opt(force),
    }),
  ),
  reviewContent: command<ContentReview>()(
    "review_content",
    ["text"],
    (text: string) => ({
      text,
    }),
  ),
  generateGeoAssets: command<GeoAssetDrafts>()(
    "generate_geo_assets",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  saveGeoAssets: command<GeoAssetFiles>()(
    "save_geo_assets",
    ["projectId", "llmsTxt", "faqJsonld"],
    (projectId: string, llmsTxt: string, faqJsonld: string) => ({
      projectId,
      llmsTxt,
      faqJsonld,
    }),
  ),
  prepareFactCheck: command<FactCheckPlan>()(
    "prepare_fact_check",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  runFactCheck: command<FactCheckOutcome>()(
    "run_fact_check",
    ["projectId", "questions"],
    (projectId: string, questions: string[]) => ({ projectId, questions }),
  ),
  addContentItem: command<ContentItem>()(
    "add_content_item",
    ["projectId", "url", "title", "note"],
    (projectId: string, url: string, title: string, note: string) => ({
      projectId,
      url,
      title: title.trim() === "" ? null : title,
      note,
    }),
  ),
  listContentItems: command<ContentItem[]>()(
    "list_content_items",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  removeContentItem: command<null>()(
    "remove_content_item",
    ["itemId"],
    (itemId: string) => ({ itemId }),
  ),
  getCalibrationQuestions: command<{
    questions: { id: string; question: string }[];
  }>()(
    "get_calibration_questions",
    ["projectId", "count"],
    (projectId: string, count?: number | null) => ({
      projectId,
      count: optInt(count),
    }),
  ),
  submitCalibration: command<CalibrationOutcome>()(
    "submit_calibration",
    ["projectId", "provider", "entries"],
    (projectId: string, provider: string, entries: CalibrationEntry[]) => ({
      projectId,
      provider,
      entries,
    }),
  ),
  listCalibration: command<CalibrationRun[]>()(
    "list_calibration",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  getCitationRegistry: command<CitationRegistry>()(
    "get_citation_registry",
    ["projectId", "sinceTs"],
    (projectId: string, sinceTs?: number | null) => ({
      projectId,
      sinceTs: optInt(sinceTs),
    }),
  ),
  getSiteScope: command<SiteScope>()(
    "get_site_scope",
    ["url"],
    (url: string) => ({
      url,
    }),
  ),
  setSiteScope: command<null>()(
    "set_site_scope",
    ["url", "allowPaths", "denyPaths", "maxPages"],
    (
      url: string,
      allowPaths: string[],
      denyPaths: string[],
      maxPages: number,
    ) => ({ url, allowPaths, denyPaths, maxPages: int(maxPages) }),
  ),
  discoverBrandSources: command<BrandSourceDiscovery>()(
    "discover_brand_sources",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  listAutomation: command<{ tasks: AutomationTaskView[] }>()(
    "list_automation",
    ["projectId"],
    (projectId?: string | null) => ({ projectId: opt(projectId) }),
  ),
  setAutomationTask: command<{ id: string; runsPerMonth: number }>()(
    "set_automation_task",
    ["projectId", "kind", "cron", "enabled", "url"],
    (
      projectId: string,
      kind: string,
      cron: string,
      enabled: boolean,
      url?: string | null,
    ) => ({ projectId, kind, cron, enabled, url: opt(url) }),
  ),
  nlCreateAutomation: command<NlCreatedTask>()(
    "nl_create_automation",
    ["projectId", "text"],
    (projectId: string, text: string) => ({ projectId, text }),
  ),
  getAutomationCalendar: command<AutomationCalendar>()(
    "get_automation_calendar",
    ["days"],
    (days?: number | null) => ({ days: optInt(days) }),
  ),
  runAutomationNow: command<AutomationRunOutcome>()(
    "run_automation_now",
    ["taskId"],
    (taskId: string) => ({ taskId }),
  ),
  listAutomationRuns: command<AutomationRunView[]>()(
    "list_automation_runs",
    ["taskId", "limit"],
    (taskId: string, limit?: number | null) => ({
      taskId,
      limit: optInt(limit),
    }),
  ),
  getAutomationBudget: command<AutomationBudget>()(
    "get_automation_budget",
    [],
    () => ({}),
  ),
  setAutomationBudget: command<null>()(
    "set_automation_budget",
    ["yuan"],
    (yuan: number) => ({ yuan }),
  ),
  checkForUpdate: command<UpdateCheckResult>()(
    "check_for_update",
    [],
    () => ({}),
  ),
  downloadUpdate: command<string>()(
    "download_update",
    ["url", "checksum"],
    (url: string, checksum: string) => ({ url, checksum }),
  ),
  installUpdate: command<null>()(
    "install_update",
    ["filePath"],
    (filePath: string) => ({ filePath }),
  ),
  skipVersion: command<null>()(
    "skip_version",
    ["version"],
    (version: string) => ({ version }),
  ),
  getUpdateConfig: command<UpdateConfig>()("get_update_config", [], () => ({})),
  setUpdateConfig: command<null>()(
    "set_update_config",
    ["config"],
    (config: UpdateConfig) => ({ config }),
  ),
  getAppPrefs: command<AppPrefs>()("get_app_prefs", [], () => ({})),
  setAppPref: command<null>()(
    "set_app_pref",
    ["key", "value"],
    (key: string, value: string) => ({ key, value }),
  ),
  getEulaAccepted: command<number | null>()(
    "get_eula_accepted",
    [],
    () => ({}),
  ),
  acceptEula: command<null>()("accept_eula", [], () => ({})),
  getSiteVerification: command<VerificationStatus>()(
    "get_site_verification",
    ["url"],
    (url: string) => ({ url }),
  ),
  createSiteVerification: command<VerificationFile>()(
    "create_site_verification",
    ["url"],
    (url: string) => ({ url }),
  ),
  checkSiteVerification: command<VerifiedDomain>()(
    "check_site_verification",
    ["url"],
    (url: string) => ({ url }),
  ),
  onUpdateProgress: subscription<UpdateDownloadProgress>(
    "update-download-progress",
  ),
  onAutomationNotice: subscription<AutomationNotice>("automation-notice"),
  onAutomationRun: subscription<AutomationRunState>("automation-run"),
  getDiagnosis: command<Diagnosis | null>()(
    "get_diagnosis",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  generateDiagnosis: command<Diagnosis>()(
    "generate_diagnosis",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  getQuestionDetail: command<AnswerRow[]>()(
    "get_question_detail",
    ["projectId", "limit", "offset"],
    (projectId: string, limit: number, offset?: number | null) => ({
      projectId,
      limit: int(limit),
      offset: optInt(offset),
    }),
  ),
  exportDetailCsv: command<string>()(
    "export_detail_csv",
    ["projectId", "provider", "sentiment", "mentioned", "query", "sinceTs"],
    // sinceTs keeps its fraction: the back end compares it exactly.
    (projectId: string, f: DetailFilters = {}) => ({
      projectId,
      provider: opt(f.provider),
      sentiment: opt(f.sentiment),
      mentioned: opt(f.mentioned),
      query: opt(f.query),
      sinceTs: opt(f.sinceTs),
    }),
  ),
  exportReport: command<string>()(
    "export_report",
    ["projectId", "brief"],
    (projectId: string, brief?: boolean | null) => ({
      projectId,
      brief: opt(brief),
    }),
  ),
  openReportPreview: command<null>()(
    "open_report_preview",
    ["path"],
    (path: string) => ({ path }),
  ),
  exportCsv: command<string>()(
    "export_csv",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  listKnowledge: command<KnowledgeEntry[]>()(
    "list_knowledge",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  addKnowledge: command<KnowledgeEntry>()(
    "add_knowledge",
    ["projectId", "category", "title", "content"],
    (projectId: string, category: string, title: string, content: string) => ({
      projectId,
      category,
      title,
      content,
    }),
  ),
  updateKnowledge: command<null>()(
    "update_knowledge",
    ["id", "category", "title", "content"],
    (id: string, category: string, title: string, content: string) => ({
      id,
      category,
      title,
      content,
    }),
  ),
  deleteKnowledge: command<null>()(
    "delete_knowledge",
    ["id"],
    (id: string) => ({ id }),
  ),
  getWhiteLabelSettings: command<WhiteLabelSettings>()(
    "get_white_label_settings",
    [],
    () => ({}),
  ),
  setWhiteLabelSettings: command<null>()(
    "set_white_label_settings",
    ["name", "footer"],
    (name: string, footer: string) => ({ name, footer }),
  ),
  getSmtpSettings: command<SmtpSettings>()("get_smtp_settings", [], () => ({})),
  setSmtpSettings: command<null>()(
    "set_smtp_settings",
    ["host", "port", "user", "pass", "reportTo"],
    (s: SmtpSettingsInput) => ({
      host: s.host,
      port: int(s.port),
      user: s.user,
      pass: s.pass,
      reportTo: s.reportTo,
    }),
  ),
  prepareVariantProbe: command<VariantProbePlan>()(
    "prepare_variant_probe",
    ["projectId", "question", "variantCount"],
    (projectId: string, question: string, variantCount?: number | null) => ({
      projectId,
      question,
      variantCount: optInt(variantCount),
    }),
  ),
  runVariantProbe: command<VariantProbeOutcome>()(
    "run_variant_probe",
    ["projectId", "question", "variants"],
    (projectId: string, question: string, variants: string[]) => ({
      projectId,
      question,
      variants,
    }),
  ),
  compareAudits: command<AuditComparison>()(
    "compare_audits",
    ["ownAuditId", "competitorAuditId"],
    (ownAuditId: string, competitorAuditId: string) => ({
      ownAuditId,
      competitorAuditId,
    }),
  ),
  scoreSourceAuthority: command<SourceAuthority>()(
    "score_source_authority",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  getSourceAuthority: command<SourceAuthority>()(
    "get_source_authority",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  getWebhookSettings: command<WebhookSettings>()(
    "get_webhook_settings",
    [],
    () => ({}),
  ),
  setWebhookSettings: command<null>()(
    "set_webhook_settings",
    ["url", "enabled"],
    (url: string, enabled: boolean) => ({ url, enabled }),
  ),
  testWebhook: command<null>()("test_webhook", [], () => ({})),
  aiGenerateQuestions: command<GeneratedQuestions>()(
    "ai_generate_questions",
    ["projectId", "spec", "avoid", "group", "taskId"],
    (a: {
      projectId: string;
      spec: GenTypeSpec[];
      avoid: string[];
      group?: string | null;
      taskId: string;
    }) => ({
      projectId: a.projectId,
      spec: a.spec.map((s) => ({ type: s.type, count: int(s.count) })),
      avoid: a.avoid,
      group: opt(a.group),
      taskId: a.taskId,
    }),
  ),
  aiGenerateKnowledge: command<GeneratedKnowledge>()(
    "ai_generate_knowledge",
    ["projectId", "categories", "docPath", "taskId"],
    (
      projectId: string,
      categories: string[],
      docPath?: string | null,
      taskId?: string,
    ) => ({
      projectId,
      categories,
      docPath: opt(docPath),
      taskId: taskId ?? "",
    }),
  ),
  aiGenerateCancel: command<null>()(
    "ai_generate_cancel",
    ["taskId"],
    (taskId: string) => ({ taskId }),
  ),
  clearQuestions: command<number>()(
    "clear_questions",
    ["projectId"],
    (projectId: string) => ({ projectId }),
  ),
  generateQuestionTemplate: command<string>()(
    "generate_question_template",
    ["savePath"],
    (savePath?: string | null) => ({ savePath: opt(savePath) }),
  ),
  importQuestionsExcel: command<number>()(
    "import_questions_excel",
    ["projectId", "filePath"],
    (projectId: string, filePath: string) => ({ projectId, filePath }),
  ),
  getParserSetting: command<string>()("get_parser_setting", [], () => ({})),
  setParserSetting: command<null>()(
    "set_parser_setting",
    ["provider"],
    (provider: string) => ({ provider }),
  ),
  discoverModels: command<string[]>()(
    "discover_models",
    ["provider", "apiKey"],
    (provider: string, apiKey?: string | null) => ({
      provider,
      apiKey: opt(apiKey),
    }),
  ),
  testConnection: command<ConnectionTest>()(
    "test_provider_connection",
    ["provider", "apiKey", "model"],
    (provider: string, apiKey: string | null | undefined, model: string) => ({
      provider,
      apiKey: opt(apiKey),
      model,
    }),
  ),
  onProbeProgress: subscription<ProbeProgress>("probe-progress"),
  onAnalysisProgress: subscription<AnalysisProgress>("analysis-progress"),
  onSiteAuditProgress: subscription<SiteAuditProgress>("site-audit-progress"),
};

export type Api = typeof api;

/**
 * Every command of the table by its back-end name: the arguments its wrapper
 * sends and the answer it resolves with. The page tests' mock back end
 * (test/backend.ts) is typed by it, so a test cannot serve a shape that the
 * result type does not allow.
 */
export type Commands = {
  [
    W in keyof Api as Api[W] extends { cmd: infer C extends string } ? C : never
  ]: Api[W] extends ((...p: never[]) => Promise<infer R>) & {
    shape: (...p: never[]) => infer A;
  }
    ? { args: A; result: R }
    : never;
};

export interface WrapperInfo {
  wrapper: string;
  cmd: string;
  keys: readonly string[];
}

export interface EventWrapperInfo {
  wrapper: string;
  event: string;
}

const entries = Object.entries(api) as [string, object][];

/** The command wrappers in table order, for comparison with the back end's command table. */
export const WRAPPERS: readonly WrapperInfo[] = entries
  .filter(([, fn]) => "cmd" in fn)
  .map(([wrapper, fn]) => {
    const { cmd, keys } = fn as { cmd: string; keys: readonly string[] };
    return { wrapper, cmd, keys };
  });

/** The event subscriptions in table order. */
export const EVENT_WRAPPERS: readonly EventWrapperInfo[] = entries
  .filter(([, fn]) => "event" in fn)
  .map(([wrapper, fn]) => ({
    wrapper,
    event: (fn as { event: string }).event,
  }));
