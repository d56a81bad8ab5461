// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "provider": "deepseek",
  "providerName": "DeepSeek（深度求索）",
  "model": "deepseek-chat",
  "questions": [
    {
      "question": "扫地机器人哪个牌子好？",
      "type": "category"
    }
  ],
  "counts": {
    "category": 1
  },
  "warnings": []
};
export default recording;
