// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: [
  {
    "id": "q1",
    "question": "哪款扫地机器人好用？",
    "questionType": "brand",
    "enabled": true,
    "group": "general"
  },
  {
    "id": "q2",
    "question": "Brand 和 Rival 哪个好？",
    "questionType": "brand",
    "enabled": true,
    "group": "general"
  },
  {
    "id": "00000000-0000-4000-8000-000000000002",
    "question": "Brand 的售后怎么样？",
    "questionType": "category",
    "enabled": true,
    "group": "售后"
  },
  {
    "id": "00000000-0000-4000-8000-000000000003",
    "question": "问题三",
    "questionType": "category",
    "enabled": true,
    "group": "general"
  }
];
export default recording;
