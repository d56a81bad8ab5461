/**
 * The back end's recorded answers (tests/golden/commands, written by the C++
 * answer-contract test) checked against the result types of the wrappers: a
 * member that a handler drops or renames, once recorded, fails the type check
 * here. Every wrapper of `api` has its entry but installUpdate, whose answer the
 * back-end test cannot record (commands.test.ts checks it).
 */
import type { api } from "./commands";
import type { Answer, Gaps, NoGaps, ResultOf, ShapeGaps } from "./recorded";

import get_platform_catalog from "../../../tests/golden/commands/get_platform_catalog.json";
import list_projects from "../../../tests/golden/commands/list_projects.json";
import create_project from "../../../tests/golden/commands/create_project.json";
import delete_project from "../../../tests/golden/commands/delete_project.json";
import get_project from "../../../tests/golden/commands/get_project.json";
import update_project from "../../../tests/golden/commands/update_project.json";
import list_questions from "../../../tests/golden/commands/list_questions.json";
import add_question from "../../../tests/golden/commands/add_question.json";
import set_question_type from "../../../tests/golden/commands/set_question_type.json";
import rename_question from "../../../tests/golden/commands/rename_question.json";
import set_question_group from "../../../tests/golden/commands/set_question_group.json";
import add_question_group from "../../../tests/golden/commands/add_question_group.json";
import list_question_groups from "../../../tests/golden/commands/list_question_groups.json";
import set_question_group_enabled from "../../../tests/golden/commands/set_question_group_enabled.json";
import import_questions from "../../../tests/golden/commands/import_questions.json";
import set_question_enabled from "../../../tests/golden/commands/set_question_enabled.json";
import delete_question from "../../../tests/golden/commands/delete_question.json";
import estimate_probe_cost from "../../../tests/golden/commands/estimate_probe_cost.json";
import set_provider_key from "../../../tests/golden/commands/set_provider_key.json";
import get_provider_configs from "../../../tests/golden/commands/get_provider_configs.json";
import start_probe_run from "../../../tests/golden/commands/start_probe_run.json";
import cancel_probe_run from "../../../tests/golden/commands/cancel_probe_run.json";
import top_cited_urls from "../../../tests/golden/commands/top_cited_urls.json";
import analyze_metric_card from "../../../tests/golden/commands/analyze_metric_card.json";
import analyze_source_data from "../../../tests/golden/commands/analyze_source_data.json";
import analyze_pending from "../../../tests/golden/commands/analyze_pending.json";
import set_manual_override from "../../../tests/golden/commands/set_manual_override.json";
import get_metrics from "../../../tests/golden/commands/get_metrics.json";
import get_question_matrix from "../../../tests/golden/commands/get_question_matrix.json";
import get_competitor_stats from "../../../tests/golden/commands/get_competitor_stats.json";
import get_source_map from "../../../tests/golden/commands/get_source_map.json";
import get_competitor_sites from "../../../tests/golden/commands/get_competitor_sites.json";
import set_competitor_sites from "../../../tests/golden/commands/set_competitor_sites.json";
import run_site_audit from "../../../tests/golden/commands/run_site_audit.json";
import list_site_audits from "../../../tests/golden/commands/list_site_audits.json";
import get_site_audit from "../../../tests/golden/commands/get_site_audit.json";
import export_site_audit from "../../../tests/golden/commands/export_site_audit.json";
import export_audit_compare from "../../../tests/golden/commands/export_audit_compare.json";
import get_brand_insights from "../../../tests/golden/commands/get_brand_insights.json";
import review_content from "../../../tests/golden/commands/review_content.json";
import generate_geo_assets from "../../../tests/golden/commands/generate_geo_assets.json";
import save_geo_assets from "../../../tests/golden/commands/save_geo_assets.json";
import prepare_fact_check from "../../../tests/golden/commands/prepare_fact_check.json";
import run_fact_check from "../../../tests/golden/commands/run_fact_check.json";
import add_content_item from "../../../tests/golden/commands/add_content_item.json";
import list_content_items from "../../../tests/golden/commands/list_content_items.json";
import remove_content_item from "../../../tests/golden/commands/remove_content_item.json";
import get_calibration_questions from "../../../tests/golden/commands/get_calibration_questions.json";
import submit_calibration from "../../../tests/golden/commands/submit_calibration.json";
import list_calibration from "../../../tests/golden/commands/list_calibration.json";
import get_citation_registry from "../../../tests/golden/commands/get_citation_registry.json";
import get_site_scope from "../../../tests/golden/commands/get_site_scope.json";
import set_site_scope from "../../../tests/golden/commands/set_site_scope.json";
import discover_brand_sources from "../../../tests/golden/commands/discover_brand_sources.json";
import list_automation from "../../../tests/golden/commands/list_automation.json";
import set_automation_task from "../../../tests/golden/commands/set_automation_task.json";
import nl_create_automation from "../../../tests/golden/commands/nl_create_automation.json";
import get_automation_calendar from "../../../tests/golden/commands/get_automation_calendar.json";
import run_automation_now from "../../../tests/golden/commands/run_automation_now.json";
import list_automation_runs from "../../../tests/golden/commands/list_automation_runs.json";
import get_automation_budget from "../../../tests/golden/commands/get_automation_budget.json";
import set_automation_budget from "../../../tests/golden/commands/set_automation_budget.json";
import check_for_update from "../../../tests/golden/commands/check_for_update.json";
import download_update from "../../../tests/golden/commands/download_update.json";
import skip_version from "../../../tests/golden/commands/skip_version.json";
import get_update_config from "../../../tests/golden/commands/get_update_config.json";
import set_update_config from "../../../tests/golden/commands/set_update_config.json";
import get_app_prefs from "../../../tests/golden/commands/get_app_prefs.json";
import set_app_pref from "../../../tests/golden/commands/set_app_pref.json";
import get_eula_accepted from "../../../tests/golden/commands/get_eula_accepted.json";
import accept_eula from "../../../tests/golden/commands/accept_eula.json";
import get_site_verification from "../../../tests/golden/commands/get_site_verification.json";
import create_site_verification from "../../../tests/golden/commands/create_site_verification.json";
import check_site_verification from "../../../tests/golden/commands/check_site_verification.json";
import get_diagnosis from "../../../tests/golden/commands/get_diagnosis.json";
import generate_diagnosis from "../../../tests/golden/commands/generate_diagnosis.json";
import get_question_detail from "../../../tests/golden/commands/get_question_detail.json";
import export_detail_csv from "../../../tests/golden/commands/export_detail_csv.json";
import export_report from "../../../tests/golden/commands/export_report.json";
import open_report_preview from "../../../tests/golden/commands/open_report_preview.json";
import export_csv from "../../../tests/golden/commands/export_csv.json";
import list_knowledge from "../../../tests/golden/commands/list_knowledge.json";
import add_knowledge from "../../../tests/golden/commands/add_knowledge.json";
import update_knowledge from "../../../tests/golden/commands/update_knowledge.json";
import delete_knowledge from "../../../tests/golden/commands/delete_knowledge.json";
import get_white_label_settings from "../../../tests/golden/commands/get_white_label_settings.json";
import set_white_label_settings from "../../../tests/golden/commands/set_white_label_settings.json";
import get_smtp_settings from "../../../tests/golden/commands/get_smtp_settings.json";
import set_smtp_settings from "../../../tests/golden/commands/set_smtp_settings.json";
import prepare_variant_probe from "../../../tests/golden/commands/prepare_variant_probe.json";
import run_variant_probe from "../../../tests/golden/commands/run_variant_probe.json";
import compare_audits from "../../../tests/golden/commands/compare_audits.json";
import score_source_authority from "../../../tests/golden/commands/score_source_authority.json";
import get_source_authority from "../../../tests/golden/commands/get_source_authority.json";
import get_webhook_settings from "../../../tests/golden/commands/get_webhook_settings.json";
import set_webhook_settings from "../../../tests/golden/commands/set_webhook_settings.json";
import test_webhook from "../../../tests/golden/commands/test_webhook.json";
import ai_generate_questions from "../../../tests/golden/commands/ai_generate_questions.json";
import ai_generate_knowledge from "../../../tests/golden/commands/ai_generate_knowledge.json";
import ai_generate_cancel from "../../../tests/golden/commands/ai_generate_cancel.json";
import clear_questions from "../../../tests/golden/commands/clear_questions.json";
import generate_question_template from "../../../tests/golden/commands/generate_question_template.json";
import import_questions_excel from "../../../tests/golden/commands/import_questions_excel.json";
import get_parser_setting from "../../../tests/golden/commands/get_parser_setting.json";
import set_parser_setting from "../../../tests/golden/commands/set_parser_setting.json";
import discover_models from "../../../tests/golden/commands/discover_models.json";
import test_provider_connection from "../../../tests/golden/commands/test_provider_connection.json";
import list_automation__with_runs from "../../../tests/golden/commands/list_automation.with_runs.json";
import get_update_config__after_check from "../../../tests/golden/commands/get_update_config.after_check.json";
import analyze_metric_card__from_model from "../../../tests/golden/commands/analyze_metric_card.from_model.json";
import analyze_source_data__from_model from "../../../tests/golden/commands/analyze_source_data.from_model.json";
import get_metrics__with_aspects from "../../../tests/golden/commands/get_metrics.with_aspects.json";
import get_question_detail__with_override from "../../../tests/golden/commands/get_question_detail.with_override.json";
import get_brand_insights__with_trend from "../../../tests/golden/commands/get_brand_insights.with_trend.json";
import get_site_scope__with_allow_paths from "../../../tests/golden/commands/get_site_scope.with_allow_paths.json";
import run_site_audit__with_ai_review from "../../../tests/golden/commands/run_site_audit.with_ai_review.json";
import get_site_audit__with_ai_review from "../../../tests/golden/commands/get_site_audit.with_ai_review.json";
import create_site_verification__verified from "../../../tests/golden/commands/create_site_verification.verified.json";
import ai_generate_questions__with_warnings from "../../../tests/golden/commands/ai_generate_questions.with_warnings.json";
import ai_generate_knowledge__with_warnings from "../../../tests/golden/commands/ai_generate_knowledge.with_warnings.json";

import get_source_map__empty from "../../../tests/golden/commands/get_source_map.empty.json";
import get_competitor_stats__no_samples from "../../../tests/golden/commands/get_competitor_stats.no_samples.json";
import get_competitor_stats__not_configured from "../../../tests/golden/commands/get_competitor_stats.not_configured.json";
import get_diagnosis__none from "../../../tests/golden/commands/get_diagnosis.none.json";
import get_eula_accepted__not_accepted from "../../../tests/golden/commands/get_eula_accepted.not_accepted.json";
import get_site_verification__no_file from "../../../tests/golden/commands/get_site_verification.no_file.json";
export const recordedAnswers = {
  catalog: get_platform_catalog satisfies Answer<typeof api.catalog>,
  listProjects: list_projects satisfies Answer<typeof api.listProjects>,
  createProject: create_project satisfies Answer<typeof api.createProject>,
  deleteProject: delete_project satisfies Answer<typeof api.deleteProject>,
  project: get_project satisfies Answer<typeof api.project>,
  updateProject: update_project satisfies Answer<typeof api.updateProject>,
  listQuestions: list_questions satisfies Answer<typeof api.listQuestions>,
  addQuestion: add_question satisfies Answer<typeof api.addQuestion>,
  setQuestionType: set_question_type satisfies Answer<
    typeof api.setQuestionType
  >,
  renameQuestion: rename_question satisfies Answer<typeof api.renameQuestion>,
  setQuestionGroup: set_question_group satisfies Answer<
    typeof api.setQuestionGroup
  >,
  addQuestionGroup: add_question_group satisfies Answer<
    typeof api.addQuestionGroup
  >,
  listQuestionGroups: list_question_groups satisfies Answer<
    typeof api.listQuestionGroups
  >,
  setQuestionGroupEnabled: set_question_group_enabled satisfies Answer<
    typeof api.setQuestionGroupEnabled
  >,
  importQuestions: import_questions satisfies Answer<
    typeof api.importQuestions
  >,
  setQuestionEnabled: set_question_enabled satisfies Answer<
    typeof api.setQuestionEnabled
  >,
  deleteQuestion: delete_question satisfies Answer<typeof api.deleteQuestion>,
  estimateCost: estimate_probe_cost satisfies Answer<typeof api.estimateCost>,
  setProviderKey: set_provider_key satisfies Answer<typeof api.setProviderKey>,
  getProviderConfigs: get_provider_configs satisfies Answer<
    typeof api.getProviderConfigs
  >,
  startProbeRun: start_probe_run satisfies Answer<typeof api.startProbeRun>,
  cancelProbeRun: cancel_probe_run satisfies Answer<typeof api.cancelProbeRun>,
  topCitedUrls: top_cited_urls satisfies Answer<typeof api.topCitedUrls>,
  analyzeMetricCard: analyze_metric_card satisfies Answer<
    typeof api.analyzeMetricCard
  >,
  analyzeSourceData: analyze_source_data satisfies Answer<
    typeof api.analyzeSourceData
  >,
  analyzePending: analyze_pending satisfies Answer<typeof api.analyzePending>,
  setManualOverride: set_manual_override satisfies Answer<
    typeof api.setManualOverride
  >,
  getMetrics: get_metrics satisfies Answer<typeof api.getMetrics>,
  getQuestionMatrix: get_question_matrix satisfies Answer<
    typeof api.getQuestionMatrix
  >,
  getCompetitorStats: get_competitor_stats satisfies Answer<
    typeof api.getCompetitorStats
  >,
  getSourceMap: get_source_map satisfies Answer<typeof api.getSourceMap>,
  getCompetitorSites: get_competitor_sites satisfies Answer<
    typeof api.getCompetitorSites
  >,
  setCompetitorSites: set_competitor_sites satisfies Answer<
    typeof api.setCompetitorSites
  >,
  runSiteAudit: run_site_audit satisfies Answer<typeof api.runSiteAudit>,
  listSiteAudits: list_site_audits satisfies Answer<typeof api.listSiteAudits>,
  getSiteAudit: get_site_audit satisfies Answer<typeof api.getSiteAudit>,
  exportSiteAudit: export_site_audit satisfies Answer<
    typeof api.exportSiteAudit
  >,
  exportAuditCompare: export_audit_compare satisfies Answer<
    typeof api.exportAuditCompare
  >,
  getBrandInsights: get_brand_insights satisfies Answer<
    typeof api.getBrandInsights
  >,
  reviewContent: review_content satisfies Answer<typeof api.reviewContent>,
  generateGeoAssets: generate_geo_assets satisfies Answer<
    typeof api.generateGeoAssets
  >,
  saveGeoAssets: save_geo_assets satisfies Answer<typeof api.saveGeoAssets>,
  prepareFactCheck: prepare_fact_check satisfies Answer<
    typeof api.prepareFactCheck
  >,
  runFactCheck: run_fact_check satisfies Answer<typeof api.runFactCheck>,
  addContentItem: add_content_item satisfies Answer<typeof api.addContentItem>,
  listContentItems: list_content_items satisfies Answer<
    typeof api.listContentItems
  >,
  removeContentItem: remove_content_item satisfies Answer<
    typeof api.removeContentItem
  >,
  getCalibrationQuestions: get_calibration_questions satisfies Answer<
    typeof api.getCalibrationQuestions
  >,
  submitCalibration: submit_calibration satisfies Answer<
    typeof api.submitCalibration
  >,
  listCalibration: list_calibration satisfies Answer<
    typeof api.listCalibration
  >,
  getCitationRegistry: get_citation_registry satisfies Answer<
    typeof api.getCitationRegistry
  >,
  getSiteScope: get_site_scope satisfies Answer<typeof api.getSiteScope>,
  setSiteScope: set_site_scope satisfies Answer<typeof api.setSiteScope>,
  discoverBrandSources: discover_brand_sources satisfies Answer<
    typeof api.discoverBrandSources
  >,
  listAutomation: list_automation satisfies Answer<typeof api.listAutomation>,
  setAutomationTask: set_automation_task satisfies Answer<
    typeof api.setAutomationTask
  >,
  nlCreateAutomation: nl_create_automation satisfies Answer<
    typeof api.nlCreateAutomation
  >,
  getAutomationCalendar: get_automation_calendar satisfies Answer<
    typeof api.getAutomationCalendar
  >,
  runAutomationNow: run_automation_now satisfies Answer<
    typeof api.runAutomationNow
  >,
  listAutomationRuns: list_automation_runs satisfies Answer<
    typeof api.listAutomationRuns
  >,
  getAutomationBudget: get_automation_budget satisfies Answer<
    typeof api.getAutomationBudget
  >,
  setAutomationBudget: set_automation_budget satisfies Answer<
    typeof api.setAutomationBudget
  >,
  checkForUpdate: check_for_update satisfies Answer<typeof api.checkForUpdate>,
  downloadUpdate: download_update satisfies Answer<typeof api.downloadUpdate>,
  skipVersion: skip_version satisfies Answer<typeof api.skipVersion>,
  getUpdateConfig: get_update_config satisfies Answer<
    typeof api.getUpdateConfig
  >,
  setUpdateConfig: set_update_config satisfies Answer<
    typeof api.setUpdateConfig
  >,
  getAppPrefs: get_app_prefs satisfies Answer<typeof api.getAppPrefs>,
  setAppPref: set_app_pref satisfies Answer<typeof api.setAppPref>,
  getEulaAccepted: get_eula_accepted satisfies Answer<
    typeof api.getEulaAccepted
  >,
  acceptEula: accept_eula satisfies Answer<typeof api.acceptEula>,
  getSiteVerification: get_site_verification satisfies Answer<
    typeof api.getSiteVerification
  >,
  createSiteVerification: create_site_verification satisfies Answer<
    typeof api.createSiteVerification
  >,
  checkSiteVerification: check_site_verification satisfies Answer<
    typeof api.checkSiteVerification
  >,
  getDiagnosis: get_diagnosis satisfies Answer<typeof api.getDiagnosis>,
  generateDiagnosis: generate_diagnosis satisfies Answer<
    typeof api.generateDiagnosis
  >,
  getQuestionDetail: get_question_detail satisfies Answer<
    typeof api.getQuestionDetail
  >,
  exportDetailCsv: export_detail_csv satisfies Answer<
    typeof api.exportDetailCsv
  >,
  exportReport: export_report satisfies Answer<typeof api.exportReport>,
  openReportPreview: open_report_preview satisfies Answer<
    typeof api.openReportPreview
  >,
  exportCsv: export_csv satisfies Answer<typeof api.exportCsv>,
  listKnowledge: list_knowledge satisfies Answer<typeof api.listKnowledge>,
  addKnowledge: add_knowledge satisfies Answer<typeof api.addKnowledge>,
  updateKnowledge: update_knowledge satisfies Answer<
    typeof api.updateKnowledge
  >,
  deleteKnowledge: delete_knowledge satisfies Answer<
    typeof api.deleteKnowledge
  >,
  getWhiteLabelSettings: get_white_label_settings satisfies Answer<
    typeof api.getWhiteLabelSettings
  >,
  setWhiteLabelSettings: set_white_label_settings satisfies Answer<
    typeof api.setWhiteLabelSettings
  >,
  getSmtpSettings: get_smtp_settings satisfies Answer<
    typeof api.getSmtpSettings
  >,
  setSmtpSettings: set_smtp_settings satisfies Answer<
    typeof api.setSmtpSettings
  >,
  prepareVariantProbe: prepare_variant_probe satisfies Answer<
    typeof api.prepareVariantProbe
  >,
  runVariantProbe: run_variant_probe satisfies Answer<
    typeof api.runVariantProbe
  >,
  compareAudits: compare_audits satisfies Answer<typeof api.compareAudits>,
  scoreSourceAuthority: score_source_authority satisfies Answer<
    typeof api.scoreSourceAuthority
  >,
  getSourceAuthority: get_source_authority satisfies Answer<
    typeof api.getSourceAuthority
  >,
  getWebhookSettings: get_webhook_settings satisfies Answer<
    typeof api.getWebhookSettings
  >,
  setWebhookSettings: set_webhook_settings satisfies Answer<
    typeof api.setWebhookSettings
  >,
  testWebhook: test_webhook satisfies Answer<typeof api.testWebhook>,
  aiGenerateQuestions: ai_generate_questions satisfies Answer<
    typeof api.aiGenerateQuestions
  >,
  aiGenerateKnowledge: ai_generate_knowledge satisfies Answer<
    typeof api.aiGenerateKnowledge
  >,
  aiGenerateCancel: ai_generate_cancel satisfies Answer<
    typeof api.aiGenerateCancel
  >,
  clearQuestions: clear_questions satisfies Answer<typeof api.clearQuestions>,
  generateQuestionTemplate: generate_question_template satisfies Answer<
    typeof api.generateQuestionTemplate
  >,
  importQuestionsExcel: import_questions_excel satisfies Answer<
    typeof api.importQuestionsExcel
  >,
  getParserSetting: get_parser_setting satisfies Answer<
    typeof api.getParserSetting
  >,
  setParserSetting: set_parser_setting satisfies Answer<
    typeof api.setParserSetting
  >,
  discoverModels: discover_models satisfies Answer<typeof api.discoverModels>,
  testConnection: test_provider_connection satisfies Answer<
    typeof api.testConnection
  >,
};

/**
 * Second recordings (`<command>.<case>.json`) of answers whose members one
 * state of the back end's fixture cannot all show: a member written only in
 * some cases, a list that is empty in the first recording. By wrapper, then
 * case (commands.test.ts checks that every such file is here).
 */
export const recordedCases = {
  analyzeMetricCard: {
    from_model: analyze_metric_card__from_model satisfies Answer<
      typeof api.analyzeMetricCard
    >,
  },
  analyzeSourceData: {
    from_model: analyze_source_data__from_model satisfies Answer<
      typeof api.analyzeSourceData
    >,
  },
  getMetrics: {
    with_aspects: get_metrics__with_aspects satisfies Answer<
      typeof api.getMetrics
    >,
  },
  getQuestionDetail: {
    with_override: get_question_detail__with_override satisfies Answer<
      typeof api.getQuestionDetail
    >,
  },
  getBrandInsights: {
    with_trend: get_brand_insights__with_trend satisfies Answer<
      typeof api.getBrandInsights
    >,
  },
  getCompetitorStats: {
    no_samples: get_competitor_stats__no_samples satisfies Answer<
      typeof api.getCompetitorStats
    >,
    not_configured: get_competitor_stats__not_configured satisfies Answer<
      typeof api.getCompetitorStats
    >,
  },
  getSourceMap: {
    empty: get_source_map__empty satisfies Answer<typeof api.getSourceMap>,
  },
  getDiagnosis: {
    none: get_diagnosis__none satisfies Answer<typeof api.getDiagnosis>,
  },
  getEulaAccepted: {
    not_accepted: get_eula_accepted__not_accepted satisfies Answer<
      typeof api.getEulaAccepted
    >,
  },
  getSiteVerification: {
    no_file: get_site_verification__no_file satisfies Answer<
      typeof api.getSiteVerification
    >,
  },
  getSiteScope: {
    with_allow_paths: get_site_scope__with_allow_paths satisfies Answer<
      typeof api.getSiteScope
    >,
  },
  runSiteAudit: {
    with_ai_review: run_site_audit__with_ai_review satisfies Answer<
      typeof api.runSiteAudit
    >,
  },
  getSiteAudit: {
    with_ai_review: get_site_audit__with_ai_review satisfies Answer<
      typeof api.getSiteAudit
    >,
  },
  createSiteVerification: {
    verified: create_site_verification__verified satisfies Answer<
      typeof api.createSiteVerification
    >,
  },
  aiGenerateQuestions: {
    with_warnings: ai_generate_questions__with_warnings satisfies Answer<
      typeof api.aiGenerateQuestions
    >,
  },
  aiGenerateKnowledge: {
    with_warnings: ai_generate_knowledge__with_warnings satisfies Answer<
      typeof api.aiGenerateKnowledge
    >,
  },
  listAutomation: {
    with_runs: list_automation__with_runs satisfies Answer<
      typeof api.listAutomation
    >,
  },
  getUpdateConfig: {
    after_check: get_update_config__after_check satisfies Answer<
      typeof api.getUpdateConfig
    >,
  },
};

type Api = typeof api;
type Recordings = {
  [W in keyof typeof recordedAnswers]:
    | (typeof recordedAnswers)[W]
    | (W extends keyof typeof recordedCases
        ? (typeof recordedCases)[W][keyof (typeof recordedCases)[W]]
        : never);
};

/**
 * Every optional member of a result appears in one of its recordings, every
 * array holds an element there: what `satisfies` cannot see (recorded.ts).
 */
export type RecordingsShowEveryMember = NoGaps<{
  [W in keyof Recordings]: Gaps<ResultOf<Api[W]>, Recordings[W]>;
}>;

/**
 * Every shape a result's type lists (short and long forms, null, a bare
 * domain) is one of its recordings, so the pages' tests can serve each.
 */
export type RecordingsShowEveryShape = NoGaps<{
  [W in keyof Recordings]: ShapeGaps<ResultOf<Api[W]>, Recordings[W]>;
}>;
