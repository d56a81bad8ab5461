// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "cost": 0.0,
  "detail": {
    "path": "/home/user/Library/Application Support/kelvarine/reports/report-Brand-20260609-085300.html"
  },
  "status": "success",
  "summary": "报告已导出：/home/user/Library/Application Support/kelvarine/reports/report-Brand-20260609-085300.html",
  "taskId": "00000000-0000-4000-8000-000000000010"
};
export default recording;
