// Result shapes of the commands that the application frame reads. Results
// that only the pages read are typed where the pages use them.

export type Json =
  null | boolean | number | string | Json[] | { [key: string]: Json };

export type QuestionType = "category" | "brand" | "competitor";

export interface ProjectSummary {
  id: string;
  name: string;
  brandName: string;
}

export interface Project {
  id: string;
  name: string;
  brandName: string;
  aliases: string[];
  competitors: string[];
  website: string;
  description: string;
}

export interface ProjectFields {
  name: string;
  brandName: string;
  aliases: string[];
  competitors: string[];
  website: string;
  description: string;
}

export interface Question {
  id: string;
  question: string;
  questionType: QuestionType;
  enabled: boolean;
  group: string;
}

export interface PlatformCard {
  id: string;
  name: string;
  tier: string;
  webVariant: string;
  calibrated: boolean;
  mentionAgreementPct: number | null;
  calibreNote: string;
  defaultModel: string;
}

export interface CostLine {
  platformId: string;
  calls: number;
  estCost: number;
  breakdown: string;
}

export interface CostEstimate {
  lines: CostLine[];
  total: number;
}

export interface ProviderConfig {
  provider: string;
  maskedKey: string;
  hasKey: boolean;
  model: string;
  baseUrl: string;
}

export interface ProbePlatformResult {
  platform_id: string;
  status: string;
  ok_calls: number;
  failed_calls: number;
  prompt_tokens: number;
  completion_tokens: number;
  est_cost: number | null;
  run_id: string;
}

export interface StartProbeRunArgs {
  projectId: string;
  platformIds: string[];
  questions: string[];
  sampleCount?: number;
  taskId: string;
}

/** The objects of the "probe-progress" event. */
export type ProbeProgress =
  | {
      event: "platform_start";
      platform: string;
      questions: number;
      samples: number;
      totalCalls: number;
    }
  | {
      event: "call_done";
      platform: string;
      okCalls: number;
      failedCalls: number;
      totalCalls: number;
      questionIndex: number;
      questionTotal: number;
      sample: number;
      samples: number;
      question: string;
      /** Why the call failed; absent after an answer. */
      error?: string;
    }
  | {
      event: "platform_done";
      platform: string;
      /** A platform's task ends completed or paused by rate limiting. */
      status: "completed" | "paused_429";
      okCalls: number;
      failedCalls: number;
    };

export interface UpdateConfig {
  auto_check_on_startup: boolean;
  last_check_time: number | null;
  skip_version: string | null;
}

export interface UpdateCheckResult {
  has_update: boolean;
  current_version: string;
  latest_version: string;
  release_notes: string;
  download_url: string;
  file_size: number;
  checksum: string;
  mandatory: boolean;
}

export interface UpdateDownloadProgress {
  downloaded: number;
  total: number;
  percentage: number;
  status: "downloading" | "verifying" | "completed";
  /** Always null: a failed download rejects the command instead. */
  error: null;
}

export interface AutomationNotice {
  level: "warn";
  message: string;
}

/** A task's run began ("running") or ended with the status it stored. */
export interface AutomationRunState {
  taskId: string;
  status: string;
}

/** How many of the answers an analysis batch took are judged so far. */
export interface AnalysisProgress {
  done: number;
  total: number;
}

export interface SiteAuditProgress {
  stage: string;
}

export interface AppPrefs {
  close_to_tray: boolean;
  notifications_enabled: boolean;
}

export interface WhiteLabelSettings {
  name: string;
  footer: string;
}

export interface SmtpSettings {
  host: string;
  port: number;
  user: string;
  hasPass: boolean;
  reportTo: string;
}

export interface SmtpSettingsInput {
  host: string;
  port: number;
  user: string;
  pass: string;
  reportTo: string;
}

export interface WebhookSettings {
  url: string;
  enabled: boolean;
}

export interface ManualOverrideInput {
  mentioned: boolean;
  rank?: number | null;
  sentiment: string;
  note: string;
}

export interface DetailFilters {
  provider?: string | null;
  sentiment?: string | null;
  mentioned?: string | null;
  query?: string | null;
  sinceTs?: number | null;
}

export interface GenTypeSpec {
  type: QuestionType;
  count: number;
}

export interface CalibrationEntry {
  questionId: string;
  question: string;
  answer: string;
}

export interface ContentItem {
  id: string;
  url: string;
  title: string;
  note: string;
  domain: string;
  citationsMatched: number;
  lastStatus: string;
  /** The registry does not check its items yet: always null. */
  lastCheckedAt: null;
  addedAt: number;
}

export interface KnowledgeEntry {
  id: string;
  category: string;
  title: string;
  content: string;
  sortOrder: number;
}

export interface AiAnalysisResult {
  cached: boolean;
  fingerprint: string;
  generatedAt: number;
  provider?: string;
  source: string;
  text: string;
}

export interface AutomationBudget {
  budget: number | null;
  spent: number | null;
}

/** The kinds of automation task, by their names on the wire. */
export const AutomationKind = {
  Probe: "probe",
  Audit: "audit",
  Report: "report",
} as const;
export type AutomationKind =
  (typeof AutomationKind)[keyof typeof AutomationKind];

export interface AutomationTaskView {
  id: string;
  projectId: string;
  kind: string;
  cron: string;
  enabled: boolean;
  lastRunAt: number | null;
  lastStatus: string;
  estPerRun: number | null;
  runsPerMonth: number;
  /** The stored configuration's "url" as it is, null without one (auditUrlOf). */
  url: Json;
  /** A run of the task is going on now, whoever started it. */
  running: boolean;
}

export interface AutomationRunView {
  id: string;
  status: string;
  summary: string;
  detail: Json;
  cost: number | null;
  finishedAt: number | null;
  startedAt: number;
}

export interface AutomationRunOutcome {
  taskId: string;
  status: string;
  summary: string;
  detail: Json;
  cost: number | null;
}

export interface AutomationCalendarItem {
  id: string;
  projectId: string;
  kind: string;
  cron: string;
  fires: number[];
}

export interface AutomationCalendar {
  days: number;
  items: AutomationCalendarItem[];
}

export interface NlCreatedTask {
  id: string;
  kind: string;
  cron: string;
  runsPerMonth: number;
  label: string;
}

/** What the verification panel shows, from any of the three answers below. */
export interface SiteVerification {
  domain: string;
  fileName?: string;
  filePath?: string | null;
  verified: boolean;
  verifiedAt?: number | null;
}

/** A domain's state; one that has no verification file yet is only its domain. */
export type VerificationStatus =
  | { domain: string; verified: false }
  | {
      domain: string;
      fileName: string;
      verified: boolean;
      verifiedAt: number | null;
    };

/**
 * A verification file: where it was saved (null once the domain is
 * verified), and the time of the verification only then.
 */
export interface VerificationFile {
  domain: string;
  fileName: string;
  filePath: string | null;
  verified: boolean;
  verifiedAt?: number;
}

/** A domain whose file was found on the site. */
export interface VerifiedDomain {
  domain: string;
  verified: boolean;
}

export interface GeoAssetDrafts {
  llmsTxt: string;
  faqJsonld: string;
  provider: string;
}

export interface GeoAssetFiles {
  llmsPath: string;
  faqPath: string;
}

export interface ConnectionTest {
  ok: boolean;
  message: string;
  latencyMs: number;
}

/** Result of ai_generate_questions. */
export interface GeneratedQuestions {
  provider: string;
  providerName: string;
  model: string;
  questions: { question: string; type: QuestionType }[];
  counts: Partial<Record<QuestionType, number>>;
  warnings: string[];
}

export interface KnowledgeProposal {
  category: string;
  title: string;
  content: string;
}

/** Result of ai_generate_knowledge. */
export interface GeneratedKnowledge {
  entries: KnowledgeProposal[];
  model: string;
  provider: string;
  providerName: string;
  siteReachable: boolean;
  warnings: string[];
}

// ---- Answers the pages read: figures, sources and audits ----

export interface TopCitedUrls {
  citedTotal: number;
  items: { count: number; host: string; url: string }[];
  totalRefs: number;
  uniqueUrls: number;
}

/**
 * The brand against its competitors. Two short forms stand for the whole
 * object: no usable competitor list, and competitors without one judged
 * answer in the latest rounds (a new project, or while a probe's answers
 * are being judged).
 */
export type CompetitorStats =
  { configured: false } | { configured: true; samples: 0 } | CompetitorFigures;

export interface CompetitorFigures {
  brandMentionRate: number;
  brandMentions: number;
  competitors: {
    hijacks: number;
    mentionRate: number;
    mentions: number;
    name: string;
  }[];
  configured: true;
  hijackedQuestions: {
    hijacks: number;
    platforms: Record<string, number>;
    question: string;
    questionId: string;
  }[];
  hijacks: number;
  losses: number;
  samples: number;
  /** Null while neither the brand nor a competitor is named. */
  sov: number | null;
  /** Null without a win, a loss or a hijacked answer. */
  winRate: number | null;
  wins: number;
}

export interface MatrixCell {
  avgRank: number | null;
  mentioned: number;
  rate: number;
  samples: number;
}

/** A question's figures over all platforms, which have no average rank. */
export type MatrixTotal = Omit<MatrixCell, "avgRank">;

export interface QuestionMatrix {
  providers: string[];
  rows: {
    cells: Record<string, MatrixCell>;
    question: string;
    questionId: string;
    total: MatrixTotal;
  }[];
}

export interface SourceDomainStat {
  count: number;
  domain: string;
  providers: string[];
  share: number;
}

/** How often the answers cited one site. */
export interface SiteCitationStat {
  citations: number;
  domain: string;
  providers: string[];
  share: number;
}

/**
 * The source map of a project: only `{ empty: true }` while no judged answer
 * cites a source (a new project, or one whose answers cite nothing).
 */
export type SourceMap = { empty: true } | SourceMapFigures;

export interface SourceMapFigures {
  competitorSites: { name: string; stat: SiteCitationStat }[];
  empty: false;
  groups: { category: string; domains: SourceDomainStat[]; total: number }[];
  ownSite: { domain: string; stat: SiteCitationStat } | null;
  providerCount: number;
  providerMatrix: {
    categories: { category: string; count: number }[];
    provider: string;
    total: number;
  }[];
  topDomains: (SourceDomainStat & {
    owner: string;
    ownerName: string | null;
    rank: number;
  })[];
  totalCitations: number;
  trend: { comps: Record<string, number>; own: number; week: string }[];
}

export interface CitationRegistry {
  empty: boolean;
  items: {
    brandHits: Record<string, number>;
    category: string;
    competitorName: string | null;
    count: number;
    domain: string;
    firstSeen: number;
    lastSeen: number;
    owner: string;
    providers: string[];
    url: string;
  }[];
  totalUrls: number;
}

/**
 * The parser model's rating as it replied, stored and read back as stored;
 * null for a project never rated (lib/lenient's readModelAuthority).
 */
export type SourceAuthority = Json;

export interface BrandSourceDiscovery {
  provider: string;
  providerName: string;
  answer: string;
  domains: { domain: string; category: string }[];
}

export interface SiteScope {
  domain: string;
  verified: boolean;
  allowPaths?: string[];
  denyPaths?: string[];
  maxPages?: number;
  maxPagesCap?: number;
}

/**
 * A compared audit. Its groups are the stored ones: null when the stored
 * text is not a JSON array, a member left out when the stored group lacks it.
 */
export interface AuditSide {
  createdAt: number;
  groups:
    { key?: string; label?: string; score?: number; weight?: number }[] | null;
  score: number | null;
  url: string;
}

/** A check's status and detail on one side, each null when the stored check lacks it. */
export interface ComparedSide {
  detail: string | null;
  status: string | null;
}

export interface AuditComparison {
  checks: {
    competitor: ComparedSide;
    group: string | null;
    id: string;
    own: ComparedSide;
    title: string | null;
  }[];
  competitor: AuditSide;
  own: AuditSide;
}

// ---- Calibration, diagnosis, insights and checks by the parser model ----

export interface CalibrationRun {
  id: string;
  provider: string;
  questionCount: number;
  agreeCount: number;
  agreementPct: number | null;
  createdAt: number;
}

export interface CalibrationDetail {
  question: string;
  apiMentioned: boolean | null;
  manualMentioned: boolean | null;
  agree: boolean | null;
  note: string;
}

export interface CalibrationOutcome {
  id: string;
  provider: string;
  agreementPct: number;
  agreeCount: number;
  questionCount: number;
  details: CalibrationDetail[];
}

export interface Diagnosis {
  text: string;
  source: string;
  provider?: string;
  generatedAt: number;
  samples: number;
}

export interface BrandInsights {
  generatedAt: number;
  /** The parser model's portrait as it replied (lib/lenient's readModelInsights). */
  insights: Json;
  provider: string;
  samples: number;
  trend: {
    changes: {
      dimension: string;
      direction: string;
      from: string;
      to: string;
    }[];
    hasPrevious: boolean;
    misconceptionsDelta: number;
  } | null;
}

/** The parser model's review object as it replied (lib/lenient's readModelReview). */
export type ContentReview = Json;

export interface FactCheckPlan {
  estCost: number | null;
  platforms: string[];
  questions: string[];
}

export interface FactCheckOutcome {
  correctCount: number;
  cost: number | null;
  /** The judge's list as it wrote it, null without one (lib/lenient's readModelDiscrepancies). */
  discrepancies: Json;
  totalAnswers: number;
}

export interface VariantProbePlan {
  original: string;
  variants: string[];
  platforms: string[];
  totalQuestions: number;
  estCost: number | null;
}

export interface VariantProbeOutcome {
  results: {
    platform: string;
    agreed: boolean;
    details: { question: string; mentioned: boolean }[];
  }[];
  agreementPct: number;
  agreedCount: number;
  totalPlatforms: number;
  totalQuestions: number;
  cost: number | null;
}
