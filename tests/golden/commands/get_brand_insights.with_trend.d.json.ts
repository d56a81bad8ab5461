// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "generatedAt": 1781000000,
  "insights": {
    "comparisons": [],
    "misconceptions": [],
    "tags": [
      {
        "dimension": "价格",
        "platform": "DeepSeek",
        "quote": "Brand 偏贵",
        "verdict": "负面"
      }
    ]
  },
  "provider": "deepseek",
  "samples": 4,
  "trend": {
    "changes": [
      {
        "dimension": "价格",
        "direction": "down",
        "from": "正面",
        "to": "负面"
      }
    ],
    "hasPrevious": true,
    "misconceptionsDelta": -1
  }
};
export default recording;
