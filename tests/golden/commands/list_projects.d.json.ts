// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: [
  {
    "id": "default",
    "name": "默认项目",
    "brandName": "Brand"
  }
];
export default recording;
