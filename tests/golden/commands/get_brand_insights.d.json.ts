// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "generatedAt": 1781000000,
  "insights": {
    "comparisons": [
      {
        "platform": "通义千问",
        "quote": "推荐 Rival 和 Other"
      }
    ],
    "misconceptions": [
      {
        "claim": "Brand 不支持拖地",
        "platform": "DeepSeek",
        "quote": "不支持拖地"
      }
    ],
    "tags": [
      {
        "dimension": "价格",
        "platform": "DeepSeek",
        "quote": "推荐 Brand",
        "verdict": "正面"
      }
    ]
  },
  "provider": "deepseek",
  "samples": 2,
  "trend": null
};
export default recording;
