// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: [
  {
    "citations": [
      "https://www.zhihu.com/question/1",
      "https://brand.example/about",
      "https://rival.example/"
    ],
    "content": "推荐 Brand，其次是 Rival。",
    "createdAt": 1780604808,
    "details": {
      "competitors": [
        "Rival"
      ],
      "method": "rule"
    },
    "manualOverride": null,
    "mentioned": true,
    "provider": "qwen",
    "question": "Brand 和 Rival 哪个好？",
    "rank": 1,
    "sample": 0,
    "sentiment": "positive",
    "snapshotId": "snap-8"
  },
  {
    "citations": [
      "https://www.zhihu.com/question/1",
      "https://brand.example/about",
      "https://rival.example/"
    ],
    "content": "推荐 Brand，其次是 Rival。",
    "createdAt": 1780604807,
    "details": {
      "competitors": [
        "Rival"
      ],
      "method": "rule"
    },
    "manualOverride": null,
    "mentioned": true,
    "provider": "qwen",
    "question": "哪款扫地机器人好用？",
    "rank": 1,
    "sample": 0,
    "sentiment": "positive",
    "snapshotId": "snap-7"
  },
  {
    "citations": [
      "https://www.zhihu.com/question/1",
      "https://brand.example/about",
      "https://rival.example/"
    ],
    "content": "推荐 Brand，其次是 Rival。",
    "createdAt": 1780604804,
    "details": {
      "competitors": [
        "Rival"
      ],
      "method": "rule"
    },
    "manualOverride": null,
    "mentioned": true,
    "provider": "deepseek",
    "question": "Brand 和 Rival 哪个好？",
    "rank": 1,
    "sample": 0,
    "sentiment": "positive",
    "snapshotId": "snap-4"
  }
];
export default recording;
