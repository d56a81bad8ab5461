// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "competitorSites": [
    {
      "name": "Rival",
      "stat": {
        "citations": 8,
        "domain": "rival.example",
        "providers": [
          "deepseek",
          "qwen"
        ],
        "share": 0.3333333333333333
      }
    }
  ],
  "empty": false,
  "groups": [
    {
      "category": "UGC 与社媒",
      "domains": [
        {
          "count": 8,
          "domain": "zhihu.com",
          "providers": [
            "deepseek",
            "qwen"
          ],
          "share": 0.3333333333333333
        }
      ],
      "total": 8
    }
  ],
  "ownSite": {
    "domain": "brand.example",
    "stat": {
      "citations": 8,
      "domain": "brand.example",
      "providers": [
        "deepseek",
        "qwen"
      ],
      "share": 0.3333333333333333
    }
  },
  "providerCount": 2,
  "providerMatrix": [
    {
      "categories": [
        {
          "category": "UGC 与社媒",
          "count": 4
        },
        {
          "category": "其他",
          "count": 8
        }
      ],
      "provider": "deepseek",
      "total": 12
    },
    {
      "categories": [
        {
          "category": "UGC 与社媒",
          "count": 4
        },
        {
          "category": "其他",
          "count": 8
        }
      ],
      "provider": "qwen",
      "total": 12
    }
  ],
  "topDomains": [
    {
      "count": 8,
      "domain": "brand.example",
      "owner": "own",
      "ownerName": null,
      "providers": [
        "deepseek",
        "qwen"
      ],
      "rank": 1,
      "share": 0.3333333333333333
    },
    {
      "count": 8,
      "domain": "rival.example",
      "owner": "comp",
      "ownerName": "Rival",
      "providers": [
        "deepseek",
        "qwen"
      ],
      "rank": 2,
      "share": 0.3333333333333333
    },
    {
      "count": 8,
      "domain": "zhihu.com",
      "owner": "third",
      "ownerName": null,
      "providers": [
        "deepseek",
        "qwen"
      ],
      "rank": 3,
      "share": 0.3333333333333333
    }
  ],
  "totalCitations": 24,
  "trend": [
    {
      "comps": {
        "Rival": 4
      },
      "own": 4,
      "week": "2026-05-25"
    },
    {
      "comps": {
        "Rival": 4
      },
      "own": 4,
      "week": "2026-06-01"
    }
  ]
};
export default recording;
