// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: [
  {
    "id": "00000000-0000-4000-8000-000000000008",
    "category": "产品参数",
    "title": "型号",
    "content": "X1 Pro",
    "sortOrder": 0
  }
];
export default recording;
