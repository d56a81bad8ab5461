export interface AgreementSection {
  heading: string;
  paragraphs: string[];
}

export const AGREEMENT_TITLE = "用户协议与隐私声明";

export const AGREEMENT_SECTIONS: readonly AgreementSection[] = [
  {
    heading: "用户协议",
    paragraphs: [
      "Kelvarine 是一款在本机运行的 AI 品牌可见性监测软件。你使用自己的 API Key 调用各 AI 平台，调用产生的费用由你与平台直接结算。",
      "你应确保监测的品牌、填写的官网与登记的内容属于你本人或你有权代表的机构，并遵守各 AI 平台的服务条款。",
      "软件给出的指标、解读与建议基于 AI 平台的回答自动生成，仅供参考，不构成任何承诺或保证。",
    ],
  },
  {
    heading: "隐私声明",
    paragraphs: [
      "项目、问题池、探测结果与设置全部保存在本机的数据库文件中，不会上传到我们的服务器。",
      "API Key 与邮箱密码经 AES-GCM 加密后保存在本机。",
      "软件只在你使用相应功能时访问网络：调用你配置的 AI 平台、抓取你指定的网站、发送你配置的邮件与群消息，以及检查软件更新。",
    ],
  },
];
