// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "citedTotal": 24,
  "items": [
    {
      "count": 8,
      "host": "brand.example",
      "url": "https://brand.example/about"
    },
    {
      "count": 8,
      "host": "rival.example",
      "url": "https://rival.example/"
    },
    {
      "count": 8,
      "host": "www.zhihu.com",
      "url": "https://www.zhihu.com/question/1"
    }
  ],
  "totalRefs": 24,
  "uniqueUrls": 3
};
export default recording;
