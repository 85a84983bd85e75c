import { describe, expect, it } from "vitest";
import { hostNameError, storedHost } from "./hostName";
import { hostSocketUrl, localSocketUrl } from "./linkUrl";

describe("host names", () => {
  it.each([
    ["build", null],
    ["dev@build.example.org", null],
    ["dev@build:2222", null],
    ["10.0.0.7", null],
    ["fe80::1", null],
    ["", "a host name must not be empty"],
    ["x".repeat(256), `${"x".repeat(40)} is not a host name: longer than 255 characters`],
    ["-oProxyCommand=touch", "-oProxyCommand=touch is not a host name: it starts with -"],
    ["dev@-oProxyCommand=x", "dev@-oProxyCommand=x is not a host name: the host starts with -"],
    ["build box", "build box is not a host name: it holds a space or a control character"],
    ["build\tbox", "build\tbox is not a host name: it holds a space or a control character"],
    ["build\u0007", "build\u0007 is not a host name: it holds a space or a control character"],
    ["build;rm", "build;rm is not a host name: the character ; is not allowed"],
    ["$(id)", "$(id) is not a host name: the character $ is not allowed"],
    ["a`b", "a`b is not a host name: the character ` is not allowed"],
    ["host*", "host* is not a host name: the character * is not allowed"],
    ["dev@build:ssh", "dev@build:ssh is not a host name: the port must be a number from 1 to 65535"],
    ["dev@build:70000", "dev@build:70000 is not a host name: the port must be a number from 1 to 65535"],
    ["dev@", "dev@ is not a host name: the host is missing"],
    ["@build", "@build is not a host name: the user before @ is missing"],
  ])("%j, in the core's words", (name, error) => {
    expect(hostNameError(name)).toBe(error);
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
      "ws://127.0.0.1:4100/bridge?token=t%20k%26n&ack=1&binary=1&output_frames=1&instance=inst-1",
    );
  });

  it("names the host and the same page instance on /host", () => {
    expect(hostSocketUrl("dev@build:2222", address)).toBe(
      "ws://127.0.0.1:4100/host?name=dev%40build%3A2222&token=t%20k%26n&instance=inst-1&ack=1&binary=1&output_frames=1",
    );
  });
});
