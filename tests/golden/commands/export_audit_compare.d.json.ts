// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: "/home/user/Library/Application Support/kelvarine/reports/report-auditcmp-brand.example-20260609-085300.html";
export default recording;
