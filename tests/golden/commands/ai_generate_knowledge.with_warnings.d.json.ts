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
  "siteReachable": false,
  "warnings": [
    "项目未填写官网——仅基于业务描述生成，建议补填官网后重新生成"
  ]
};
export default recording;
