// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: [
  {
    "createdAt": 1781000000,
    "hasAi": false,
    "id": "00000000-0000-4000-8000-000000000006",
    "isCompetitor": true,
    "score": 66.4,
    "url": "https://rival.example"
  },
  {
    "createdAt": 1781000000,
    "hasAi": false,
    "id": "00000000-0000-4000-8000-000000000005",
    "isCompetitor": false,
    "score": 66.4,
    "url": "https://brand.example"
  }
];
export default recording;
