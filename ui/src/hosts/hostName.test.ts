import { describe, expect, it } from "vitest";
import { hostNameError, storedHost } from "./hostName";
import { hostSocketUrl, localSocketUrl } from "./linkUrl";

describe("host names", () => {
  it.each([
    ["build", null],
    ["dev@build.example.org", null],
    ["dev@build:2222", null],
    ["10.0.0.7", null],
    ["", "it is empty"],
    ["x".repeat(256), "it is longer than 255 characters"],
    ["-oProxyCommand=touch", "it starts with -"],
    ["build box", "it holds a space or a control character"],
    ["build\tbox", "it holds a space or a control character"],
    ["build\u0007", "it holds a space or a control character"],
    ["build;rm", "it holds ;"],
    ["$(id)", "it holds $"],
    ["a`b", "it holds `"],
    ["a|b", "it holds |"],
    ["host*", "it holds *"],
    ["dev@build:ssh", 'its port "ssh" is not a number'],
    ["dev@build:70000", "its port 70000 is not between 1 and 65535"],
  ])("%j", (name, problem) => {
    expect(hostNameError(name)).toBe(problem === null ? null : `${name} is not a host name: ${problem}`);
  });

  it("reads a stored host, absent or damaged as this machine", () => {
    expect([storedHost("build"), storedHost(undefined), storedHost(""), storedHost(7), storedHost("a;b")]).toEqual([
      "build",
      "",
      "",
      "",
      "",
    ]);
  });
});

describe("socket addresses", () => {
  const address = { bridgeHost: "127.0.0.1:4100", token: "t k&n", instance: "inst-1" };

  it("keeps this machine's socket as it was", () => {
    expect(localSocketUrl(address)).toBe(
      "ws://127.0.0.1:4100/bridge?token=t%20k%26n&ack=1&ack_frames=1&binary=1&instance=inst-1",
    );
  });

  it("names the host and the same page instance on /host", () => {
    expect(hostSocketUrl("dev@build:2222", address)).toBe(
      "ws://127.0.0.1:4100/host?name=dev%40build%3A2222&token=t%20k%26n&instance=inst-1&ack=1&ack_frames=1&binary=1",
    );
  });
});
