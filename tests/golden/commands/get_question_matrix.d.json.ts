// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "providers": [
    "deepseek",
    "qwen"
  ],
  "rows": [
    {
      "cells": {
        "deepseek": {
          "avgRank": null,
          "mentioned": 0,
          "rate": 0.0,
          "samples": 1
        },
        "qwen": {
          "avgRank": 1.0,
          "mentioned": 1,
          "rate": 1.0,
          "samples": 1
        }
      },
      "question": "哪款扫地机器人好用？",
      "questionId": "q1",
      "total": {
        "mentioned": 1,
        "rate": 0.5,
        "samples": 2
      }
    },
    {
      "cells": {
        "deepseek": {
          "avgRank": 1.0,
          "mentioned": 1,
          "rate": 1.0,
          "samples": 1
        },
        "qwen": {
          "avgRank": 1.0,
          "mentioned": 1,
          "rate": 1.0,
          "samples": 1
        }
      },
      "question": "Brand 和 Rival 哪个更好？",
      "questionId": "q2",
      "total": {
        "mentioned": 2,
        "rate": 1.0,
        "samples": 2
      }
    }
  ]
};
export default recording;
