// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "estCost": 0.037,
  "platforms": [
    "Kimi（月之暗面）",
    "DeepSeek（深度求索）"
  ],
  "questions": [
    "Brand 哪年成立？"
  ]
};
export default recording;
