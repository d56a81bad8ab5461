// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "faqJsonld": "{}",
  "llmsTxt": "# Brand\n扫地机器人",
  "provider": "deepseek"
};
export default recording;
