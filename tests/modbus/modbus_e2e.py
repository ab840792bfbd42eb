#!/usr/bin/python3
"""End-to-end runs of tolsa-modbus with clients that are not ours: Debian's
pymodbus and mbpoll, against the real server on a free port of 127.0.0.1.
The area is held by the test agent (a program that loads the library) and
filled by the C example producer; every write the server makes is checked
through the library, and every refusal against the bytes of every record.

  modbus_e2e.py native BIN_DIR
  modbus_e2e.py wine WINDOWS_BIN_DIR WINE_RUN

Runs itself inside scripts/isolated.sh (private /kestor, /dev/shm and IPC).
Exits 77 (skipped) without root, pymodbus, mbpoll or the programs."""

import math
import os
import re
import shlex
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def skip(why):
    print("skipped: " + why)
    sys.exit(77)


if len(sys.argv) < 3 or sys.argv[1] not in ("native", "wine") or (sys.argv[1] == "wine" and len(sys.argv) < 4):
    print(__doc__, file=sys.stderr)
    sys.exit(2)
if os.geteuid() != 0:
    skip("needs root for private namespaces")
if os.environ.get("TOLSA_ISOLATED") != "1":
    os.execv("/bin/bash", ["bash", os.path.join(ROOT, "scripts/isolated.sh"), sys.executable] + sys.argv)

try:
    from pymodbus.client import ModbusTcpClient
    from pymodbus.constants import Endian
    from pymodbus.payload import BinaryPayloadBuilder, BinaryPayloadDecoder
except ImportError:
    skip("no pymodbus (python3-pymodbus)")
if subprocess.run(["sh", "-c", "command -v mbpoll"], capture_output=True).returncode != 0:
    skip("no mbpoll")

MODE, BIN = sys.argv[1], os.path.abspath(sys.argv[2])
EXE = ".exe" if MODE == "wine" else ""
PREFIX = [os.path.abspath(sys.argv[3])] if MODE == "wine" else []
for program in ("tolsa-modbus", "tolsa_agent", "producer"):
    if not os.path.exists(os.path.join(BIN, program + EXE)):
        skip("no " + os.path.join(BIN, program + EXE))
SLOW = 20 if MODE == "wine" else 5  # seconds a program may take to start


def command(program, *args):
    return PREFIX + [os.path.join(BIN, program + EXE)] + list(args)


passed = failed = 0


def check(name, condition, detail=""):
    global passed, failed
    if condition:
        passed += 1
        print("ok: " + name)
    else:
        failed += 1
        print("FAIL: %s %s" % (name, detail))


def run(*args, cwd=None):
    result = subprocess.run(command("tolsa-modbus", *args), capture_output=True, text=True, timeout=60, cwd=cwd)
    return result.returncode, result.stdout.replace("\r", ""), result.stderr.replace("\r", "")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Agent:
    """The library, loaded by a process of the target's own build."""

    def __init__(self):
        self.process = subprocess.Popen(command("tolsa_agent"), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().strip()

    def call(self, *args):
        return self.ask("call " + " ".join(args))

    def records(self):
        count = int(self.call("TolsaGetNumberOfItems")[4:])
        return [self.ask("raw %d" % i) for i in range(count)]

    def int32(self, name):
        return int(self.call("TolsaReadInt32", name)[4:])

    def double(self, name):
        return float(self.call("TolsaReadDouble", name)[4:])

    def value(self, name, size):
        out = self.call("TolsaReadVarName", name).split(" out=")[1]
        return bytes.fromhex(out)[:size]

    def stop(self):
        self.ask("exit")
        self.process.wait(timeout=SLOW)


def percent(data):
    return "".join("%%%02X" % b for b in data)


# ---- the area: definitions, the agent, the producer --------------------------------

with open("/kestor/iorsh.mem", "w") as f:
    f.write("[Producer]\nCounter=L\nLevel=D\nStatus=$\n")
with open("/kestor/memsh.mem", "w") as f:
    f.write("[Settings]\nSetpoint=D\nMode=W\nEnabled=B\nLabel=$\nTotal=L\nSmall=H\n")

MAP = """# the test's map
name,table,address,encoding,order,writable
IORSH_Counter,holding,0,int32,ABCD,no
IORSH_Counter,holding,2,int32,CDAB,no
IORSH_Counter,holding,4,int32,BADC,no
IORSH_Counter,holding,6,int32,DCBA,no
IORSH_Level,holding,10,float64,ABCD,no
IORSH_Level,holding,14,float64,CDAB,no
IORSH_Level,holding,18,float64,BADC,no
IORSH_Level,holding,22,float64,DCBA,no
MEMSH_Setpoint,holding,30,float64,ABCD,yes
MEMSH_Setpoint,holding,34,float64,CDAB,no
MEMSH_Setpoint,holding,38,float64,BADC,no
MEMSH_Setpoint,holding,42,float64,DCBA,yes
MEMSH_Setpoint,holding,46,float32,CDAB,yes
MEMSH_Total,holding,50,int32,ABCD,yes
MEMSH_Total,holding,52,float64,ABCD,yes
MEMSH_Mode,holding,60,uint16,,yes
MEMSH_Mode,holding,61,uint32,CDAB,yes
MEMSH_Small,holding,63,int16,,yes
MEMSH_Enabled,holding,64,uint16,,no
MEMSH_Label,holding,70,string:8,,yes
MEMSH_Label,holding,80,string:32,,yes
IORSH_Level,input,0,float32,ABCD,no
IORSH_Level,input,2,float32,CDAB,no
IORSH_Level,input,4,float32,BADC,no
IORSH_Level,input,6,float32,DCBA,no
MEMSH_Mode,input,8,uint32,ABCD,no
MEMSH_Total,input,10,int32,DCBA,no
IORSH_Status,input,20,string:32,,no
MEMSH_Enabled,coil,0,bool,,yes
MEMSH_Small,coil,1,bool,,no
MEMSH_Enabled,discrete,0,bool,,no
"""
MAP_FILE = "/kestor/plant.csv"
with open(MAP_FILE, "w") as f:
    f.write(MAP)

# Before any process holds the area there is nothing to serve.
status, _, err = run("--map", MAP_FILE, "--check")
check("no area: exit 3", status == 3 and "no process has the variables mapped" in err, "%d %s" % (status, err))

agent = Agent()
processes = []
try:
    check("the agent holds the area", agent.ask("ping") == "pong")
    agent.call("TolsaWriteInt32", "IORSH_Counter", "305419888")  # the producer carries on from here
    agent.call("TolsaWriteDouble", "MEMSH_Setpoint", "-1234.5678")
    agent.call("TolsaWriteInt32", "MEMSH_Total", "-19088744")  # FE DC BA 98
    agent.call("TolsaWriteVarName", "MEMSH_Mode", percent(struct.pack("<H", 0xABCD)))
    agent.call("TolsaWriteVarName", "MEMSH_Small", percent(bytes([200])))
    agent.call("TolsaWriteByte", "MEMSH_Enabled", "1")
    agent.call("TolsaWriteString", "MEMSH_Label", "pump%207%00")
    producer = subprocess.run(command("producer", "--count", "8", "--interval", "1"), capture_output=True, timeout=60)
    COUNTER, LEVEL = 305419896, 20.0  # 0x12345678; eight steps of 2.5
    check("the producer wrote", producer.returncode == 0 and agent.int32("IORSH_Counter") == COUNTER,
          "%s %s" % (producer.returncode, producer.stderr))

    # ---- the map's errors, each with its place and exit status ------------------------
    bad_maps = [
        ("IORSH_Counter,holding,0,int32,ABCD,no\nNobody,holding,2,uint16,,no\n", "bad.csv:3:1: no variable named 'Nobody'"),
        ("IORSH_Counter,holding,0,int32,ABCD,no\nMEMSH_Mode,holding,1,uint16,,no\n",
         "bad.csv:3:20: holding address 1 of MEMSH_Mode overlaps IORSH_Counter (line 2, addresses 0 to 1)"),
        ("IORSH_Counter,holding,0,int16,,no\n", "bad.csv:2:25: IORSH_Counter: int16 cannot hold every type L value"),
        ("IORSH_Counter,input,0,int32,ABCD,yes\n", "bad.csv:2:34: an input row cannot be writable"),
    ]
    for rows, message in bad_maps:
        with open("/kestor/bad.csv", "w") as f:
            f.write("name,table,address,encoding,order,writable\n" + rows)
        status, _, err = run("--map", "bad.csv", "--check", cwd="/kestor")  # named as given, from the working directory
        check("bad map: " + message, status == 2 and message in err, "%d %s" % (status, err))
    status, _, err = run("--map", "/kestor/none.csv")
    check("a map that cannot be read: exit 4", status == 4 and "cannot read the map /kestor/none.csv" in err, err)
    status, _, err = run("--map", MAP_FILE, "--unit", "256")
    check("a bad option value: exit 2", status == 2 and "--unit takes a unit id from 1 to 255, not '256'" in err, err)
    status, out, _ = run("--help")
    check("--help", status == 0 and "--print-map" in out)
    status, out, _ = run("--print-map")
    check("--print-map: consecutive addresses by width",
          status == 0 and "IORSH_Counter,holding,0,int32,ABCD,no\nIORSH_Level,holding,2,float64,ABCD,no\n"
          "IORSH_Status,holding,6,string:32,ABCD,no\nMEMSH_Setpoint,holding,38,float64,ABCD,no\n" in out and "0-based" in out, out)
    status, out, _ = run("--print-map", "MEMSH_M*", "*Small")
    check("--print-map PATTERN...", status == 0 and out.splitlines()[-2:] ==
          ["MEMSH_Mode,holding,0,uint16,ABCD,no", "MEMSH_Small,holding,1,uint16,ABCD,no"], out)
    with open("/kestor/default.csv", "w") as f:
        f.write(run("--print-map")[1])
    status, out, err = run("--map", "/kestor/default.csv", "--check")
    check("the printed map is a good map", status == 0 and "the map fits the area" in out, out + err)

    # ---- the server --------------------------------------------------------------------
    port = free_port()
    log = open("/kestor/server.log", "w+")
    server = subprocess.Popen(command("tolsa-modbus", "--map", MAP_FILE, "--listen", "127.0.0.1:%d" % port, "--verbose"),
                              stdout=subprocess.PIPE, stderr=log, text=True)
    processes.append(server)
    banner = server.stdout.readline().strip()
    check("the server starts", "31 rows (11 writable) on 127.0.0.1 port %d, unit 1" % port in banner, banner)
    status, _, err = run("--map", MAP_FILE, "--listen", "127.0.0.1:%d" % port)
    check("a port in use: exit 5", status == 5 and "cannot listen on 127.0.0.1:%d" % port in err, err)

    client = ModbusTcpClient("127.0.0.1", port, timeout=3)
    check("pymodbus connects", client.connect())

    ORDERS = {"ABCD": (Endian.Big, Endian.Big), "CDAB": (Endian.Big, Endian.Little),
              "BADC": (Endian.Little, Endian.Big), "DCBA": (Endian.Little, Endian.Little)}

    def registers(address, count, table="holding", slave=1):
        read = client.read_holding_registers if table == "holding" else client.read_input_registers
        response = read(address, count, slave=slave)
        return None if response.isError() else response.registers

    def decoder(words, order):
        byteorder, wordorder = ORDERS[order]
        return BinaryPayloadDecoder.fromRegisters(words, byteorder=byteorder, wordorder=wordorder)

    def builder(order):
        byteorder, wordorder = ORDERS[order]
        return BinaryPayloadBuilder(byteorder=byteorder, wordorder=wordorder)

    # Every word order, decoded by pymodbus's own rules for it.
    for i, order in enumerate(ORDERS):
        words = registers(2 * i, 2)
        check("int32 %s" % order, words and decoder(words, order).decode_32bit_int() == COUNTER, words)
        words = registers(10 + 4 * i, 4)
        check("float64 %s (the producer's level)" % order, words and decoder(words, order).decode_64bit_float() == LEVEL, words)
        words = registers(30 + 4 * i, 4)
        check("float64 %s (all bytes distinct)" % order, words and decoder(words, order).decode_64bit_float() == -1234.5678, words)
        words = registers(2 * i, 2, "input")
        check("float32 %s" % order, words and decoder(words, order).decode_32bit_float() == LEVEL, words)
    words = registers(8, 2, "input")
    check("uint32", words and decoder(words, "ABCD").decode_32bit_uint() == 0xABCD, words)
    words = registers(10, 2, "input")
    check("int32 DCBA, negative", words and decoder(words, "DCBA").decode_32bit_int() == -19088744, words)
    words = registers(60, 5)
    check("uint16, int16 and a B as uint16", words == [0xABCD, 0xABCD, 0, 200, 1], words)
    words = registers(20, 32, "input")
    check("string:32 (the producer's status)", words and decoder(words, "ABCD").decode_string(64).rstrip(b"\0") == b"stopped", words)
    words = registers(70, 8)
    check("string:8", words and decoder(words, "ABCD").decode_string(16).rstrip(b"\0") == b"pump 7", words)
    bits = client.read_coils(0, 2, slave=1)
    check("coils", not bits.isError() and bits.bits[:2] == [True, True], bits)
    bits = client.read_discrete_inputs(0, 1, slave=1)
    check("discrete input", not bits.isError() and bits.bits[0] is True, bits)
    words = registers(0, 8) + registers(10, 16)
    check("reads across many rows", words[:2] == [0x1234, 0x5678] and words[8:16] == [0x4034, 0, 0, 0, 0, 0, 0, 0x4034], words)

    def mbpoll(*args):
        result = subprocess.run(["mbpoll", "-m", "tcp", "-p", str(port), "-0", "-1", "-o", "3"] + list(args) + ["127.0.0.1"],
                                capture_output=True, text=True, timeout=30)
        return result.returncode, dict(re.findall(r"^\[(\d+)\]:\s+(\S+)", result.stdout, re.M)), result.stdout + result.stderr

    def mbpoll_write(*args):
        result = subprocess.run(["mbpoll", "-m", "tcp", "-p", str(port), "-0", "-1", "-o", "3"] + list(args[:-1]) +
                                ["127.0.0.1", args[-1]], capture_output=True, text=True, timeout=30)
        return result.returncode, result.stdout + result.stderr

    for args, want in [(("-t", "4:int", "-B", "-r", "0"), {"0": str(COUNTER)}),
                       (("-t", "4:int", "-r", "2"), {"2": str(COUNTER)}),  # mbpoll's own word order is CDAB
                       (("-t", "3:float", "-B", "-r", "0"), {"0": "20"}),
                       (("-t", "3:float", "-r", "2"), {"2": "20"}),
                       (("-t", "4:hex", "-r", "60", "-c", "2"), {"60": "0xABCD", "61": "0xABCD"}),
                       (("-t", "0", "-r", "0"), {"0": "1"})]:
        status, values, out = mbpoll(*args)
        check("mbpoll %s" % " ".join(args), status == 0 and values == want, out)

    # ---- writes, checked through the library ----------------------------------------
    def write(address, words):
        response = client.write_registers(address, words, slave=1)
        return getattr(response, "exception_code", 0) if response.isError() else 0

    def encoded(order, add, value):
        b = builder(order)
        add(b, value)
        return b.to_registers()

    f64 = BinaryPayloadBuilder.add_64bit_float
    writes = [
        ("float64 ABCD", 30, encoded("ABCD", f64, 3.25), lambda: agent.double("MEMSH_Setpoint") == 3.25),
        ("float64 DCBA", 42, encoded("DCBA", f64, -0.5), lambda: agent.double("MEMSH_Setpoint") == -0.5),
        ("float32 CDAB", 46, encoded("CDAB", BinaryPayloadBuilder.add_32bit_float, 1.5), lambda: agent.double("MEMSH_Setpoint") == 1.5),
        ("int32", 50, encoded("ABCD", BinaryPayloadBuilder.add_32bit_int, -123456), lambda: agent.int32("MEMSH_Total") == -123456),
        ("a whole float64 into L", 52, encoded("ABCD", f64, 42.0), lambda: agent.int32("MEMSH_Total") == 42),
        ("uint32 CDAB into W", 61, encoded("CDAB", BinaryPayloadBuilder.add_32bit_uint, 65535),
         lambda: agent.value("MEMSH_Mode", 2) == b"\xff\xff"),
        ("string:8", 70, encoded("ABCD", BinaryPayloadBuilder.add_string, b"valve".ljust(16, b"\0")),
         lambda: agent.value("MEMSH_Label", 16) == b"valve".ljust(16, b"\0")),
    ]
    for name, address, words, reached in writes:
        check("write %s reaches the area" % name, write(address, words) == 0 and reached(), words)
    response = client.write_register(63, 255, slave=1)
    check("write int16 (function 6)", not response.isError() and agent.value("MEMSH_Small", 1) == b"\xff")
    response = client.write_coil(0, False, slave=1)
    check("write a coil (function 5)", not response.isError() and agent.value("MEMSH_Enabled", 1) == b"\0")
    response = client.write_coils(0, [True], slave=1)
    check("write coils (function 15)", not response.isError() and agent.value("MEMSH_Enabled", 1) == b"\1")
    response = client.readwrite_registers(read_address=50, read_count=2, write_address=50, write_registers=[0, 7], unit=1)  # pymodbus 3.0 names it unit here
    check("read and write (function 23)", not response.isError() and response.registers == [0, 7] and
          agent.int32("MEMSH_Total") == 7, response)
    status, out = mbpoll_write("-t", "4", "-r", "60", "4321")
    check("mbpoll writes a register", status == 0 and agent.value("MEMSH_Mode", 2) == struct.pack("<H", 4321), out)

    # ---- refusals: the exception code, and no byte of any record changed --------------
    def refused(name, expected, request):
        before = agent.records()
        response = request()
        code = getattr(response, "exception_code", None) if response.isError() else 0
        check("refused with exception %d: %s" % (expected, name), code == expected and agent.records() == before,
              "exception %s" % code)

    nan = encoded("ABCD", f64, math.nan)
    refusals = [
        ("part of a float64 (function 6)", 3, lambda: client.write_register(31, 5, slave=1)),
        ("half of a float64", 3, lambda: client.write_registers(30, [0x4000, 0], slave=1)),
        ("70000 into W", 3, lambda: client.write_registers(61, encoded("CDAB", BinaryPayloadBuilder.add_32bit_uint, 70000), slave=1)),
        ("1.5 into L", 3, lambda: client.write_registers(52, encoded("ABCD", f64, 1.5), slave=1)),
        ("nan into L", 3, lambda: client.write_registers(52, nan, slave=1)),
        ("-1 into H", 3, lambda: client.write_register(63, 0xFFFF, slave=1)),
        ("64 bytes of text", 3, lambda: client.write_registers(80, [0x4141] * 32, slave=1)),
        ("a good value and a bad one in one write", 3, lambda: client.write_registers(60, [1, 0x1170, 0x0001], slave=1)),
        ("a row that is not writable", 2, lambda: client.write_register(64, 0, slave=1)),
        ("a float64 order that is not writable", 2, lambda: client.write_registers(34, [0, 0, 0, 0], slave=1)),
        ("a coil that is not writable", 2, lambda: client.write_coil(1, False, slave=1)),
        ("an unmapped write", 2, lambda: client.write_register(200, 1, slave=1)),
        ("an unmapped read", 2, lambda: client.read_holding_registers(8, 2, slave=1)),
        ("another unit id", 11, lambda: client.read_holding_registers(0, 2, slave=7)),
        ("23 whose read is unmapped", 2, lambda: client.readwrite_registers(
            read_address=8, read_count=1, write_address=50, write_registers=[0, 9], unit=1)),
    ]
    for name, code, request in refusals:
        refused(name, code, request)
    status, out = mbpoll_write("-t", "4", "-r", "64", "1")
    check("mbpoll: a refused write", status != 0 and "Illegal data address" in out, out)

    # Requests no client library sends: a function not served, garbage.
    def raw_exchange(data, sock=None):
        own = sock is None
        sock = sock or socket.create_connection(("127.0.0.1", port), timeout=3)
        try:
            sock.sendall(data)
            return sock.recv(300)
        except OSError:
            return b""
        finally:
            if own:
                sock.close()

    check("function 8: exception 1", raw_exchange(bytes([0, 9, 0, 0, 0, 6, 1, 8, 0, 0, 0, 0])) == bytes([0, 9, 0, 0, 0, 3, 1, 0x88, 1]))
    check("not Modbus TCP: closed", raw_exchange(b"GET / HTTP/1.1\r\n\r\n") == b"")
    log.seek(0)
    logged = log.read()
    check("--verbose logs the reason", "refused with exception 3: MEMSH_Mode: 70000 does not fit type W (0 to 65535)" in logged,
          logged)

    # ---- many clients, and one that stalls -----------------------------------------
    stalled = socket.create_connection(("127.0.0.1", port), timeout=5)
    request = bytes([0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 2])
    stalled.sendall(request[:5])  # half a header, then nothing
    time.sleep(0.2)
    clients = [ModbusTcpClient("127.0.0.1", port, timeout=3) for _ in range(50)]
    results = []

    def poll(c):
        ok = c.connect()
        for _ in range(10):
            response = c.read_holding_registers(0, 2, slave=1)
            ok = ok and not response.isError() and response.registers == [0x1234, 0x5678]
        results.append(ok)

    threads = [threading.Thread(target=poll, args=(c,)) for c in clients]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    check("50 clients at once, each served 10 times while one client stalls mid-request",
          len(results) == 50 and all(results), "%d of 50 served" % results.count(True))
    for c in clients:
        c.close()
    check("the stalled client's request completes when the rest arrives",
          raw_exchange(request[5:], stalled) == bytes([0, 1, 0, 0, 0, 7, 1, 3, 4, 0x12, 0x34, 0x56, 0x78]))
    stalled.close()

    # ---- the area goes and comes back ---------------------------------------------
    def until(seconds, condition):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if condition():
                return True
            time.sleep(0.1)
        return False

    def exception_of(response):
        return getattr(response, "exception_code", None) if response.isError() else 0

    agent.stop()
    check("no area: exception 4", until(SLOW, lambda: exception_of(client.read_holding_registers(0, 2, slave=1)) == 4))
    agent = Agent()
    agent.call("TolsaWriteInt32", "IORSH_Counter", "-7")
    check("a new area is served",
          until(SLOW, lambda: registers(0, 2) == [0xFFFF, 0xFFF9]), registers(0, 2))
    log.seek(0)
    logged = log.read()
    check("the server says the area went and came back", "no other process has the variables mapped any more" in logged and
          "the area is there again" in logged, logged)

    server.terminate()
    status = server.wait(timeout=SLOW)
    if MODE == "native":  # wine ends a Windows program on SIGTERM itself
        check("SIGTERM: exit 0", status == 0, status)
    client.close()

    # ---- the client cap and the idle timeout -------------------------------------
    port = free_port()
    capped = subprocess.Popen(command("tolsa-modbus", "--map", MAP_FILE, "--listen", "127.0.0.1:%d" % port, "--max-clients", "1",
                                      "--idle-timeout", "1"), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    processes.append(capped)
    capped.stdout.readline()
    first = socket.create_connection(("127.0.0.1", port), timeout=5)
    check("a client within the cap is served", raw_exchange(request, first)[:9] == bytes([0, 1, 0, 0, 0, 7, 1, 3, 4]))
    second = socket.create_connection(("127.0.0.1", port), timeout=5)
    check("a client over the cap is closed at once", raw_exchange(request, second) == b"")
    started = time.monotonic()
    check("an idle client is closed", first.recv(10) == b"" and time.monotonic() - started < 5)
    first.close()
    second.close()
    capped.terminate()
    capped.wait(timeout=SLOW)
finally:
    for p in processes:
        if p.poll() is None:
            p.kill()
            p.wait()
    agent.stop()

print("%d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)
