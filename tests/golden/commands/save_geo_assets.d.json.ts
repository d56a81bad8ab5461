// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "faqPath": "/home/user/Library/Application Support/kelvarine/reports/faq-Brand-20260609-085300.jsonld",
  "llmsPath": "/home/user/Library/Application Support/kelvarine/reports/llms-Brand-20260609-085300.txt"
};
export default recording;
