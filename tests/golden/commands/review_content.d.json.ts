// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "brand": 80,
  "facts": 60,
  "faq": 55,
  "fixes": [
    "补充数据来源"
  ],
  "quotable": 70,
  "score": 72,
  "strengths": [
    "数据具体"
  ]
};
export default recording;
