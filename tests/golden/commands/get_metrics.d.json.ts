// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "byDay": [
    {
      "avgRank": 1.0,
      "date": "2026-05-28",
      "firstRate": 1.0,
      "mentionRate": 1.0,
      "positiveRate": 1.0,
      "provider": "deepseek",
      "samples": 2,
      "sentiment": 1.0,
      "top3Rate": 1.0
    },
    {
      "avgRank": 1.0,
      "date": "2026-05-28",
      "firstRate": 0.5,
      "mentionRate": 0.5,
      "positiveRate": 0.5,
      "provider": "qwen",
      "samples": 2,
      "sentiment": 0.5,
      "top3Rate": 0.5
    },
    {
      "avgRank": 1.0,
      "date": "2026-06-04",
      "firstRate": 0.5,
      "mentionRate": 0.5,
      "positiveRate": 0.5,
      "provider": "deepseek",
      "samples": 2,
      "sentiment": 0.5,
      "top3Rate": 0.5
    },
    {
      "avgRank": 1.0,
      "date": "2026-06-04",
      "firstRate": 1.0,
      "mentionRate": 1.0,
      "positiveRate": 1.0,
      "provider": "qwen",
      "samples": 2,
      "sentiment": 1.0,
      "top3Rate": 1.0
    }
  ],
  "byType": [
    {
      "avgRank": 1.0,
      "firstRate": 0.5,
      "mentionRate": 0.5,
      "positiveRate": 0.5,
      "provider": "deepseek",
      "questionType": "brand",
      "samples": 2,
      "sentiment": 0.5,
      "top3Rate": 0.5
    },
    {
      "avgRank": 1.0,
      "firstRate": 1.0,
      "mentionRate": 1.0,
      "positiveRate": 1.0,
      "provider": "qwen",
      "questionType": "brand",
      "samples": 2,
      "sentiment": 1.0,
      "top3Rate": 1.0
    }
  ],
  "calibrations": [
    {
      "agreeCount": 1,
      "agreementPct": 100.0,
      "createdAt": 1781000000,
      "id": "00000000-0000-4000-8000-000000000004",
      "provider": "deepseek",
      "questionCount": 1
    }
  ],
  "calibre": [
    {
      "calibrated": true,
      "calibreNote": "提及一致性 90%（M0 实测）；信源重合度 ≈0：豆包 C 端引用以抖音视频为主，API 不可见。",
      "defaultModel": "doubao-seed-2-0-lite-260428",
      "id": "ark",
      "mentionAgreementPct": 90,
      "name": "豆包（火山方舟）",
      "tier": "T1",
      "webVariant": "responses:web_search"
    },
    {
      "calibrated": true,
      "calibreNote": "提及一致性 70%（M0 实测）：API 系统性高估可见性；信源重合度 2%（API 偏政府信源）。",
      "defaultModel": "qwen-plus",
      "id": "qwen",
      "mentionAgreementPct": 70,
      "name": "通义千问（百炼）",
      "tier": "T2",
      "webVariant": "enable_search=true"
    },
    {
      "calibrated": false,
      "calibreNote": "未实测校准（免测对齐接入）；首次季度校准后更新本卡。",
      "defaultModel": "kimi-k2.6",
      "id": "kimi",
      "mentionAgreementPct": null,
      "name": "Kimi（月之暗面）",
      "tier": "T2",
      "webVariant": "builtin:$web_search"
    },
    {
      "calibrated": false,
      "calibreNote": "未实测校准：web_search 工具按官方文档接入，参数被拒时自动降级为无联网基线；首次季度校准后更新本卡。",
      "defaultModel": "glm-5",
      "id": "zhipu",
      "mentionAgreementPct": null,
      "name": "智谱 GLM（bigmodel）",
      "tier": "T2",
      "webVariant": "tool:web_search(zhipu)"
    },
    {
      "calibrated": false,
      "calibreNote": "未实测校准（2026-10-22 接入）：官方 Search API（¥5/千次）先搜后答，搜索结果注入上下文；官方称索引过滤 GEO 操纵内容。C 端口径一致性待首次季度校准。",
      "defaultModel": "deepseek-chat",
      "id": "deepseek",
      "mentionAgreementPct": null,
      "name": "DeepSeek（深度求索）",
      "tier": "T2",
      "webVariant": "tools:search_rag"
    },
    {
      "calibrated": false,
      "calibreNote": "元宝无独立 API，经混元接口接入；联网增强参数待实测（被拒自动降级基线），与 C 端元宝口径差异未知，列入 V1 校准。",
      "defaultModel": "hunyuan-turbos-latest",
      "id": "yuanbao",
      "mentionAgreementPct": null,
      "name": "腾讯元宝（混元接口）",
      "tier": "Experimental",
      "webVariant": "enable_enhancement=true"
    }
  ],
  "domains": [
    {
      "count": 4,
      "domain": "zhihu.com",
      "provider": "deepseek"
    },
    {
      "count": 4,
      "domain": "brand.example",
      "provider": "deepseek"
    },
    {
      "count": 4,
      "domain": "rival.example",
      "provider": "deepseek"
    },
    {
      "count": 4,
      "domain": "zhihu.com",
      "provider": "qwen"
    },
    {
      "count": 4,
      "domain": "brand.example",
      "provider": "qwen"
    },
    {
      "count": 4,
      "domain": "rival.example",
      "provider": "qwen"
    }
  ],
  "firstProbeAt": 1780000000,
  "latest": [
    {
      "avgRank": 1.0,
      "firstRate": 0.5,
      "mentionRate": 0.5,
      "positiveRate": 0.5,
      "provider": "deepseek",
      "samples": 2,
      "sentiment": 0.5,
      "top3Rate": 0.5
    },
    {
      "avgRank": 1.0,
      "firstRate": 1.0,
      "mentionRate": 1.0,
      "positiveRate": 1.0,
      "provider": "qwen",
      "samples": 2,
      "sentiment": 1.0,
      "top3Rate": 1.0
    }
  ],
  "previousByType": [
    {
      "avgRank": 1.0,
      "firstRate": 1.0,
      "mentionRate": 1.0,
      "positiveRate": 1.0,
      "provider": "deepseek",
      "questionType": "brand",
      "samples": 2,
      "sentiment": 1.0,
      "top3Rate": 1.0
    },
    {
      "avgRank": 1.0,
      "firstRate": 0.5,
      "mentionRate": 0.5,
      "positiveRate": 0.5,
      "provider": "qwen",
      "questionType": "brand",
      "samples": 2,
      "sentiment": 0.5,
      "top3Rate": 0.5
    }
  ],
  "previousScore": {
    "byProvider": [
      {
        "avgRank": 1.0,
        "firstRate": 1.0,
        "mentionRate": 1.0,
        "positiveRate": 1.0,
        "provider": "deepseek",
        "samples": 2,
        "score": 100.0,
        "sentiment": 1.0,
        "top3Rate": 1.0
      },
      {
        "avgRank": 1.0,
        "firstRate": 0.5,
        "mentionRate": 0.5,
        "positiveRate": 0.5,
        "provider": "qwen",
        "samples": 2,
        "score": 70.0,
        "sentiment": 0.5,
        "top3Rate": 0.5
      }
    ],
    "overall": 85.0,
    "samples": 4
  },
  "previousSentimentAspects": {
    "judgements": 0,
    "verdicts": {}
  },
  "score": {
    "byProvider": [
      {
        "avgRank": 1.0,
        "firstRate": 0.5,
        "mentionRate": 0.5,
        "positiveRate": 0.5,
        "provider": "deepseek",
        "samples": 2,
        "score": 70.0,
        "sentiment": 0.5,
        "top3Rate": 0.5
      },
      {
        "avgRank": 1.0,
        "firstRate": 1.0,
        "mentionRate": 1.0,
        "positiveRate": 1.0,
        "provider": "qwen",
        "samples": 2,
        "score": 100.0,
        "sentiment": 1.0,
        "top3Rate": 1.0
      }
    ],
    "overall": 85.0,
    "samples": 4
  },
  "sentimentAspects": [],
  "sentimentDist": {
    "negative": 0,
    "neutral": 1,
    "perProvider": [
      {
        "negative": 0,
        "neutral": 1,
        "positive": 1,
        "provider": "deepseek"
      },
      {
        "negative": 0,
        "neutral": 0,
        "positive": 2,
        "provider": "qwen"
      }
    ],
    "positive": 3
  },
  "stability": [
    {
      "agreed": 2,
      "pct": 1.0,
      "provider": "deepseek",
      "questions": 2
    },
    {
      "agreed": 2,
      "pct": 1.0,
      "provider": "qwen",
      "questions": 2
    }
  ]
};
export default recording;
