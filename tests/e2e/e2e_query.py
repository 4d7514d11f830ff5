#!/usr/bin/env python3
"""Queries for the end-to-end test of the chat window.

Accessibility tree (the JSON the window writes to KIVO_UI_ACCESS_FILE):
  e2e_query.py center TREE KEY          "x y", the centre of the node's bounds (exit 1: no such node)
  e2e_query.py point TREE KEY DX DY     "x y", the node's top-left corner moved by DX, DY
  e2e_query.py get TREE KEY FIELD       a field of the node ("label", "value", "toggled", ...)
  e2e_query.py has TREE KEY             exit 0 when the node is there
  e2e_query.py key TREE LABEL           the key of the first node with this name
  e2e_query.py message TREE LABEL       the id of the message listed under "Messages" with this name
  e2e_query.py messages TREE            the names listed under "Messages", one a line
  e2e_query.py dump TREE                the tree, one node a line

Stored document (the JSON of `kivo-workspace show`):
  e2e_query.py local-user MODEL MSG     the author of message MSG
  e2e_query.py check-first-run MODEL MSG ORIGINAL EDITED CHANNEL DRAFT REPLY
  e2e_query.py check-second-run MODEL MSG REPLY DRAFT PEER
"""
import json
import sys


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def walk(node):
    yield node
    for child in node.get("children", []):
        yield from walk(child)


def find(tree, key):
    for node in walk(tree):
        if node.get("key") == key:
            return node
    return None


def bounds(tree, key):
    node = find(tree, key)
    if node is None or not node.get("bounds"):
        sys.exit(1)
    return node["bounds"]


def message_nodes(tree):
    lst = find(tree, "message-list")
    return [] if lst is None else lst.get("children", [])


def show(value):
    print(value if isinstance(value, str) else json.dumps(value, ensure_ascii=False))


def all_messages(model):
    for channel, messages in model["messages"].items():
        for m in messages:
            yield channel, m


def message(model, msg_id):
    for channel, m in all_messages(model):
        if m["id"] == msg_id:
            return channel, m
    fail(f"message {msg_id} is not in the stored document")


failures = []


def fail(text):
    print("stored document: " + text, file=sys.stderr)
    sys.exit(1)


def expect(ok, text):
    if not ok:
        failures.append(text)


def finish():
    for text in failures:
        print("stored document: " + text, file=sys.stderr)
    sys.exit(1 if failures else 0)


def reaction_users(m, emoji):
    for group in m.get("reactions", []):
        if group["emoji"] == emoji:
            return group["users"]
    return []


def own_replies(model, msg_id, me):
    return [r["text"] for _, r in all_messages(model) if r["parent"] == msg_id and r["author"] == me]


def check_first_run(model, msg_id, original, edited, channel_name, draft, reply):
    channel, m = message(model, msg_id)
    expect(channel == "c_general", f"message {msg_id} is in {channel}, not c_general")
    expect(m["text"] == edited, f"message text is {m['text']!r}, expected {edited!r}")
    expect(m.get("edited") is True, "message is not marked edited")
    expect([h["text"] for h in m["history"]] == [original], f"edit history is {m['history']!r}")
    expect(m["pinned"] is True, "message is not pinned")
    expect(m["parent"] is None, "message has a thread parent")
    # The window acts for the person at this machine (USER=e2e), not for the default "u_me".
    author = [p for p in model["people"] if p["id"] == m["author"]]
    expect(m["author"].startswith("u_") and m["author"] != "u_me", f"the message's author is {m['author']!r}")
    expect([p["name"] for p in author] == ["E2e"], f"the author's user entry is {author!r}")
    expect(own_replies(model, msg_id, m["author"]) == [reply], f"own replies: {own_replies(model, msg_id, m['author'])!r}")
    expect(reaction_users(m, "🎉") == [m["author"]], f"reactions are {m['reactions']!r}")
    channels = [c for c in model["channels"] if c["name"] == channel_name]
    expect(len(channels) == 1, f"no single channel named {channel_name!r}: {model['channels']!r}")
    if channels:
        c = channels[0]
        expect((c["workspace"], c["category"], c["kind"]) == ("ws_home", "cat_home_text", "Text"),
               f"channel {channel_name!r} is {c!r}")
    expect(not any(c["name"] == "new-channel" for c in model["channels"]), "a channel is still named new-channel")
    expect(model["drafts"].get("c_general") == draft, f"drafts are {model['drafts']!r}")
    finish()


def check_second_run(model, msg_id, reply, draft, peer):
    channel, m = message(model, msg_id)
    me = m["author"]
    replies = [r for _, r in all_messages(model) if r["parent"] == msg_id]
    expect(own_replies(model, msg_id, me) == [reply], f"own replies to {msg_id}: {replies!r}")
    expect(any(r["author"] == peer for r in replies), "the peer's reply is gone")
    expect(reaction_users(m, "🎉") == [me], f"reactions are {m['reactions']!r}")
    expect(sorted(reaction_users(m, "👀")) == sorted([peer, me]), f"reactions are {m['reactions']!r}")
    expect(reaction_users(m, "👍") == [me], f"reactions are {m['reactions']!r}")
    expect(m["pinned"] is True, "message is no longer pinned")
    sent = [x for x in model["messages"].get("c_general", []) if x["text"] == draft]
    expect(len(sent) == 1 and sent[0]["author"] == me and sent[0]["parent"] is None,
           f"the sent draft: {sent!r}")
    expect(model["drafts"].get("c_general", "") == "", f"drafts are {model['drafts']!r}")
    finish()


def main(argv):
    cmd, path, args = argv[1], argv[2], argv[3:]
    data = load(path)
    if cmd == "center":
        b = bounds(data, args[0])
        print(int(b["x"] + b["w"] / 2), int(b["y"] + b["h"] / 2))
    elif cmd == "point":
        b = bounds(data, args[0])
        print(int(b["x"] + float(args[1])), int(b["y"] + float(args[2])))
    elif cmd == "get":
        node = find(data, args[0])
        if node is None:
            sys.exit(1)
        show(node.get(args[1]))
    elif cmd == "has":
        sys.exit(0 if find(data, args[0]) is not None else 1)
    elif cmd == "key":
        for node in walk(data):
            if node.get("label") == args[0]:
                print(node["key"])
                return
        sys.exit(1)
    elif cmd == "message":
        for node in message_nodes(data):
            if node["label"] == args[0]:
                print(node["key"].rsplit("/", 1)[0])
                return
        sys.exit(1)
    elif cmd == "messages":
        for node in message_nodes(data):
            print(node["label"])
    elif cmd == "dump":
        def out(node, depth):
            b = node.get("bounds")
            where = "" if not b else " @%d,%d %dx%d" % (b["x"], b["y"], b["w"], b["h"])
            extra = "".join(f" {k}={node[k]!r}" for k in ("value", "toggled") if node.get(k) not in (None, ""))
            extra += " selected" if node.get("selected") else ""
            extra += " focused" if node.get("focused") else ""
            print("  " * depth + f"{node['role']} {node['key']!r} {node['label']!r}{where}{extra}")
            for child in node.get("children", []):
                out(child, depth + 1)
        out(data, 0)
    elif cmd == "local-user":
        print(message(data, args[0])[1]["author"])
    elif cmd == "check-first-run":
        check_first_run(data, *args)
    elif cmd == "check-second-run":
        check_second_run(data, *args)
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv)
