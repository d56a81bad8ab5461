// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "entries": [
    {
      "category": "FAQ",
      "content": "Brand X1 续航 180 分钟。",
      "title": "续航多久？"
    }
  ],
  "model": "deepseek-chat",
  "provider": "deepseek",
  "providerName": "DeepSeek（深度求索）",
  "siteReachable": true,
  "warnings": []
};
export default recording;
