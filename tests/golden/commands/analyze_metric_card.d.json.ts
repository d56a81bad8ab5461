// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "cached": false,
  "fingerprint": "mentionRate|{\"value\":0.6}",
  "generatedAt": 1781000000,
  "source": "rule",
  "text": "提及率 当前 —，（无上轮对比）。各平台：。样本 0 条。本条为数字摘要——在设置里配置解析模型 Key 后，点击图标可获得 AI 通俗解读（含变化原因与建议）。"
};
export default recording;
