// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "estCost": 0.073,
  "original": "哪款扫地机器人好用？",
  "platforms": [
    "Kimi（月之暗面）"
  ],
  "totalQuestions": 3,
  "variants": [
    "扫地机器人推荐哪款？",
    "什么扫地机器人好用？"
  ]
};
export default recording;
