// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "questions": [
    {
      "id": "q1",
      "question": "哪款扫地机器人好用？"
    },
    {
      "id": "q2",
      "question": "Brand 和 Rival 哪个更好？"
    }
  ]
};
export default recording;
