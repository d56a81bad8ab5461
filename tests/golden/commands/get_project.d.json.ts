// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "id": "default",
  "name": "默认项目",
  "brandName": "Brand",
  "aliases": [
    "布兰德"
  ],
  "competitors": [
    "Rival",
    "Other"
  ],
  "website": "https://brand.example",
  "description": "做扫地机器人"
};
export default recording;
