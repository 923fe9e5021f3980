"""A replay of the memory planner, written from its description alone, and
random graphs to plan.

  plan_replay.py random SEED COUNT DIR   COUNT random graphs (DIR/graphs.txt)
                                         and their plans (DIR/plans.txt)
  plan_replay.py replay IN OUT           the plans of the graphs in IN

A graph is a block of lines:
  graph M              M read-write operands
  size s0 .. sM-1      bytes each (0: no requirement)
  align a0 .. aM-1
  alias r0 .. rM-1     the root of each operand's alias chain
  in i..               graph inputs
  out o..              graph outputs
  op KIND NI i.. NO o..  one line per operator (KIND 7 is Const)
  order k..            the execution order
  end
A plan is one line: "pools s:a s:a .. ; operandPool p0 p1 .." or "fail".
Blocks of equal size keep their order when sorted (a stable sort).
"""

import random
import sys

CONST = 7


def plan(g):
    m = g["m"]
    sizes, aligns, alias = g["size"], g["align"], g["alias"]
    ops, order = g["ops"], g["order"]

    def root(x):
        return alias[x]

    max_align = max(aligns) if aligns else 0
    count = [0] * m
    for i in g["in"]:
        count[root(i)] += 1
    for k in order:
        kind, ins, outs = ops[k]
        for i in ins:
            count[root(i)] += 1
        if kind == CONST:
            for o in outs:
                count[root(o)] += 1
    for o in g["out"]:
        count[root(o)] += 1

    live = [root(i) for i in g["in"]]
    snapshots = []
    max_live = 0
    for k in order:
        kind, ins, outs = ops[k]
        for o in outs:
            live.append(root(o))
        snapshots.append(list(live))
        max_live = max(max_live, len(live))
        for i in ins:
            count[root(i)] -= 1
        live = [x for x in live if count[x] != 0]

    need = [sizes[x] + max_align for x in range(m)]
    blocks = [0] * max_live
    for snap in snapshots:
        needs = sorted((need[x] for x in snap if sizes[x] != 0), reverse=True)
        for j, v in enumerate(needs):
            blocks[j] = max(blocks[j], v)
    while blocks and blocks[-1] == 0:
        blocks.pop()
    nblocks = len(blocks)

    results = []
    for p in (0, 1):
        bl = [[blocks[j], j] for j in range(nblocks)]  # [size, label]
        label_of = [None] * m
        in_use = [False] * nblocks
        for k, snap in enumerate(snapshots):
            if k > 0:
                for x in snapshots[k - 1]:
                    if x not in snap and label_of[x] is not None:
                        in_use[label_of[x]] = False
            for x in snap:
                if label_of[x] is not None or sizes[x] == 0:
                    continue
                positions = range(len(bl) - 1, -1, -1) if p == 0 else range(len(bl))
                last_free = None
                taken = None
                for j in positions:
                    if in_use[bl[j][1]]:
                        continue
                    last_free = j
                    if bl[j][0] >= need[x]:
                        taken = j
                        break
                if last_free is None:
                    return None
                grew = taken is None
                if grew:
                    taken = last_free
                    bl[taken][0] = need[x]
                label_of[x] = bl[taken][1]
                in_use[bl[taken][1]] = True
                if grew:
                    bl.sort(key=lambda b: -b[0])  # stable
        results.append((sum(b[0] for b in bl), bl, label_of))
    total0, bl0, labels0 = results[0]
    total1, bl1, labels1 = results[1]
    _, bl, label_of = results[1] if total1 < total0 else results[0]

    pools = [None] * nblocks
    for size, label in bl:
        if size > 0xFFFFFFFF:
            return None
        pools[label] = (size, max_align)
    operand_pool = []
    for k in range(m):
        lab = label_of[root(k)]
        if sizes[k] == 0 or lab is None:
            pools.append((0, 0))
            operand_pool.append(len(pools) - 1)
        else:
            operand_pool.append(lab)
    return pools, operand_pool


def plan_text(result):
    if result is None:
        return "fail"
    pools, operand_pool = result
    return "pools %s ; operandPool %s" % (" ".join("%d:%d" % p for p in pools),
                                          " ".join(str(p) for p in operand_pool))


def graph_text(g):
    lines = ["graph %d" % g["m"]]
    for key in ("size", "align", "alias", "in", "out"):
        lines.append(" ".join([key] + [str(v) for v in g[key]]))
    for kind, ins, outs in g["ops"]:
        lines.append(" ".join(["op", str(kind), str(len(ins))] + [str(i) for i in ins] + [str(len(outs))] +
                              [str(o) for o in outs]))
    lines.append(" ".join(["order"] + [str(k) for k in g["order"]]))
    lines.append("end")
    return "\n".join(lines) + "\n"


def read_graphs(text):
    graphs, g = [], None
    for line in text.splitlines():
        parts = line.split()
        if not parts:
            continue
        key, values = parts[0], [int(v) for v in parts[1:]]
        if key == "graph":
            g = {"m": values[0], "ops": []}
        elif key == "op":
            ni = values[1]
            ins = values[2:2 + ni]
            outs = values[3 + ni:3 + ni + values[2 + ni]]
            g["ops"].append((values[0], ins, outs))
        elif key == "end":
            graphs.append(g)
        else:
            g[key] = values
    return graphs


def random_graph(rng):
    """Fan-out, in-place outputs aliased to their input's root, Const
    outputs, unsized operands and outputs nobody reads."""
    size, align, alias = [], [], []

    def new_operand(sized=True, root=None):
        idx = len(size)
        size.append(rng.choice([0] + [rng.randrange(1, 400)] * 6) if sized else 0)
        align.append(rng.choice([16, 32, 64, 64]) if size[-1] else 0)
        alias.append(idx if root is None else root)
        return idx

    inputs = [new_operand(sized=rng.random() < 0.2) for _ in range(rng.randrange(1, 4))]
    available = list(inputs)
    ops = []
    for _ in range(rng.randrange(1, 13)):
        if rng.random() < 0.12:
            ops.append((CONST, [], [new_operand()]))
            available.append(ops[-1][2][0])
            continue
        ins = [rng.choice(available) for _ in range(rng.randrange(1, 4))]
        outs = []
        for j in range(rng.randrange(1, 3)):
            if j == 0 and rng.random() < 0.25:
                outs.append(new_operand(root=alias[ins[0]]))
            else:
                outs.append(new_operand())
        ops.append((0, ins, outs))
        available.extend(outs)
    produced = [o for _, _, outs in ops for o in outs]
    outputs = list(ops[-1][2])
    for o in produced:
        if o not in outputs and rng.random() < 0.15:
            outputs.append(o)
    return {"m": len(size), "size": size, "align": align, "alias": alias, "in": inputs, "out": outputs,
            "ops": ops, "order": list(range(len(ops)))}


def main():
    if sys.argv[1] == "random":
        rng = random.Random(int(sys.argv[2]))
        graphs = [random_graph(rng) for _ in range(int(sys.argv[3]))]
        directory = sys.argv[4]
        with open(directory + "/graphs.txt", "w") as f:
            f.write("".join(graph_text(g) for g in graphs))
    else:
        with open(sys.argv[2]) as f:
            graphs = read_graphs(f.read())
        directory = None
    lines = "".join(plan_text(plan(g)) + "\n" for g in graphs)
    with open(directory + "/plans.txt" if directory else sys.argv[3], "w") as f:
        f.write(lines)


if __name__ == "__main__":
    main()
