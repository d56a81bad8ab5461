// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: [
  {
    "id": "ark",
    "name": "豆包（火山方舟）",
    "tier": "T1",
    "webVariant": "responses:web_search",
    "calibrated": true,
    "mentionAgreementPct": 90,
    "calibreNote": "提及一致性 90%（M0 实测）；信源重合度 ≈0：豆包 C 端引用以抖音视频为主，API 不可见。",
    "defaultModel": "doubao-seed-2-0-lite-260428"
  },
  {
    "id": "qwen",
    "name": "通义千问（百炼）",
    "tier": "T2",
    "webVariant": "enable_search=true",
    "calibrated": true,
    "mentionAgreementPct": 70,
    "calibreNote": "提及一致性 70%（M0 实测）：API 系统性高估可见性；信源重合度 2%（API 偏政府信源）。",
    "defaultModel": "qwen-plus"
  },
  {
    "id": "kimi",
    "name": "Kimi（月之暗面）",
    "tier": "T2",
    "webVariant": "builtin:$web_search",
    "calibrated": false,
    "mentionAgreementPct": null,
    "calibreNote": "未实测校准（免测对齐接入）；首次季度校准后更新本卡。",
    "defaultModel": "kimi-k2.6"
  },
  {
    "id": "zhipu",
    "name": "智谱 GLM（bigmodel）",
    "tier": "T2",
    "webVariant": "tool:web_search(zhipu)",
    "calibrated": false,
    "mentionAgreementPct": null,
    "calibreNote": "未实测校准：web_search 工具按官方文档接入，参数被拒时自动降级为无联网基线；首次季度校准后更新本卡。",
    "defaultModel": "glm-5"
  },
  {
    "id": "deepseek",
    "name": "DeepSeek（深度求索）",
    "tier": "T2",
    "webVariant": "tools:search_rag",
    "calibrated": false,
    "mentionAgreementPct": null,
    "calibreNote": "未实测校准（2026-10-22 接入）：官方 Search API（¥5/千次）先搜后答，搜索结果注入上下文；官方称索引过滤 GEO 操纵内容。C 端口径一致性待首次季度校准。",
    "defaultModel": "deepseek-chat"
  },
  {
    "id": "yuanbao",
    "name": "腾讯元宝（混元接口）",
    "tier": "Experimental",
    "webVariant": "enable_enhancement=true",
    "calibrated": false,
    "mentionAgreementPct": null,
    "calibreNote": "元宝无独立 API，经混元接口接入；联网增强参数待实测（被拒自动降级基线），与 C 端元宝口径差异未知，列入 V1 校准。",
    "defaultModel": "hunyuan-turbos-latest"
  }
];
export default recording;
