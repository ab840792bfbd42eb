using System;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using Xunit;

namespace Tolsa.Tests;

/// <summary>The record struct against the C header, and the view over the area itself.</summary>
public sealed unsafe class LayoutTests : AreaTest
{
    /// <summary>sizeof and offsetof of TolsaVariableRecord, as a C compiler reads include/tolsa.h.</summary>
    private static int[] FromTheHeader()
    {
        string work = Directory.CreateTempSubdirectory("tolsa-layout").FullName;
        try
        {
            File.WriteAllText(Path.Combine(work, "layout.c"),
                "#include <stddef.h>\n#include <stdio.h>\n#include \"tolsa.h\"\n" +
                "int main(void) { printf(\"%zu %zu %zu %zu %zu %zu %zu\\n\", sizeof(TolsaVariableRecord),\n" +
                "  offsetof(TolsaVariableRecord, name), offsetof(TolsaVariableRecord, type), offsetof(TolsaVariableRecord, reserved),\n" +
                "  offsetof(TolsaVariableRecord, size), offsetof(TolsaVariableRecord, value), sizeof(((TolsaVariableRecord *)0)->value));\n" +
                "  return 0; }\n");
            string program = Path.Combine(work, "layout");
            Run("cc", $"-I {Path.Combine(Fixture.Root, "include")} -o {program} {Path.Combine(work, "layout.c")}");
            return Run(program, "").Split(' ').Select(int.Parse).ToArray();
        }
        finally
        {
            Directory.Delete(work, true);
        }
    }

    private static string Run(string file, string arguments)
    {
        using var process = Process.Start(new ProcessStartInfo(file, arguments) { RedirectStandardOutput = true, RedirectStandardError = true })!;
        string output = process.StandardOutput.ReadToEnd();
        string errors = process.StandardError.ReadToEnd();
        Assert.True(process.WaitForExit(60_000), $"{file} did not finish");
        Assert.True(process.ExitCode == 0, $"{file} {arguments}: {errors}");
        return output.Trim();
    }

    [Fact]
    public void TheStructIsTheHeadersRecord()
    {
        int[] header = FromTheHeader();
        int[] ours =
        {
            sizeof(VariableRecord),
            (int)Marshal.OffsetOf<VariableRecord>("name"), (int)Marshal.OffsetOf<VariableRecord>("type"),
            (int)Marshal.OffsetOf<VariableRecord>("reserved"), (int)Marshal.OffsetOf<VariableRecord>("size"),
            (int)Marshal.OffsetOf<VariableRecord>("value"), VariableRecord.ValueSize,
        };
        Assert.Equal(header, ours);
        Assert.Equal(new[] { header[0], header[2], header[4], header[5] },
                     new[] { VariableRecord.ItemSize, VariableRecord.TypeOffset, VariableRecord.SizeOffset, VariableRecord.ValueOffset });
        Assert.Equal(Native.TolsaGetItemSize(), sizeof(VariableRecord));
    }

    [Fact]
    public void TheViewIsTheAreaItself()
    {
        AreaView view = Area.View;
        Assert.Equal(Area.Count, view.Count);
        Assert.Equal(Area.Count, view.Records.Length);
        fixed (VariableRecord* first = view.Records)
        {
            Assert.True(first == Native.TolsaGetPointer(), "the view is not over the library's area");
        }
        byte* name = stackalloc byte[256];
        for (int i = 0; i < view.Count; ++i)
        {
            Native.TolsaReadNameVar(i, name);
            int end = view.NameField(i).IndexOf((byte)0) + 1;  // the library copies the name and its terminator
            Assert.Equal(new ReadOnlySpan<byte>(name, end).ToArray(), view.NameField(i)[..end].ToArray());
            Assert.Equal(Area.Names[i], view[i].Name);
            Assert.Equal((char)Native.TolsaGetTypeVar(i), view[i].Type);
            Assert.Equal(Native.TolsaGetSizeVar(i), view.Records[i].Size);
        }
        // A Set shows in a span taken before it: no copy.
        int counter = Native.Index("IORSH_Counter");
        ReadOnlySpan<byte> value = view.Value(counter);
        Area.Set(counter, 123456);
        Assert.Equal(123456, BitConverter.ToInt32(value));
        Assert.Equal(123456, view[counter].ValueAs<int>());
        Area.Set("IORSH_Level", 0.5);
        Assert.Equal(0.5, view[Native.Index("IORSH_Level")].ValueAs<double>());
        Assert.Throws<UnknownVariableException>(() => Area.View[Area.Count]);
        Assert.Throws<UnknownVariableException>(() => Area.View.Value(-1).Length);
    }
}
