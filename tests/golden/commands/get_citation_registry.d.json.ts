// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "empty": false,
  "items": [
    {
      "brandHits": {
        "Other": 2,
        "Rival": 8,
        "own": 6
      },
      "category": "UGC 与社媒",
      "competitorName": null,
      "count": 8,
      "domain": "zhihu.com",
      "firstSeen": 1780000001,
      "lastSeen": 1780604808,
      "owner": "third",
      "providers": [
        "deepseek",
        "qwen"
      ],
      "url": "https://www.zhihu.com/question/1"
    },
    {
      "brandHits": {
        "Other": 2,
        "Rival": 8,
        "own": 6
      },
      "category": "其他",
      "competitorName": null,
      "count": 8,
      "domain": "brand.example",
      "firstSeen": 1780000001,
      "lastSeen": 1780604808,
      "owner": "own",
      "providers": [
        "deepseek",
        "qwen"
      ],
      "url": "https://brand.example/about"
    },
    {
      "brandHits": {
        "Other": 2,
        "Rival": 8,
        "own": 6
      },
      "category": "其他",
      "competitorName": "Rival",
      "count": 8,
      "domain": "rival.example",
      "firstSeen": 1780000001,
      "lastSeen": 1780604808,
      "owner": "competitor",
      "providers": [
        "deepseek",
        "qwen"
      ],
      "url": "https://rival.example/"
    }
  ],
  "totalUrls": 3
};
export default recording;
