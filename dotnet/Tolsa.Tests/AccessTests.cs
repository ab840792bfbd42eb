using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using Xunit;

namespace Tolsa.Tests;

/// <summary>Keys, the list of variables, the two families, and the records as a copy.</summary>
public sealed class AccessTests : AreaTest
{
    private static readonly (string Name, char Letter)[] DeclaredVariables =
        Fixture.Iorsh.Split('\n', StringSplitOptions.RemoveEmptyEntries).Select(l => ("IORSH_" + l.Split('=')[0], l.Split('=')[1][0]))
            .Concat(Fixture.Memsh.Split('\n', StringSplitOptions.RemoveEmptyEntries).Where(l => l.Contains('='))
                        .Select(l => ("MEMSH_" + l.Split('=')[0], l.Split('=')[1][0])))
            .ToArray();

    private static int SizeOf(char letter) => letter switch
    {
        '$' => 63, 'B' or 'H' or 'O' => 1, 'M' or 'W' => 2, 'L' => 4, 'D' => 8, _ => 0,
    };

    [Fact]
    public void CountNamesAndRecordsFollowTheDeclarations()
    {
        Assert.Equal(DeclaredVariables.Length, Area.Count);
        Assert.Equal(Native.TolsaGetNumberOfItems(), Area.Count);
        Assert.Equal(DeclaredVariables.Select(d => d.Name), Area.Names);
        Area.Set("MEMSH_Setpoint", 42.5);
        Area.Set("MEMSH_Label", "ready");
        IReadOnlyList<Record> records = Area.Records();
        Assert.Equal(DeclaredVariables.Select((d, i) => (i, d.Name, d.Letter, SizeOf(d.Letter))),
                     records.Select(r => (r.Index, r.Name, r.Type, r.Size)));
        Assert.Equal(42.5, records.Single(r => r.Name == "MEMSH_Setpoint").Value);
        Assert.Equal("ready", records.Single(r => r.Name == "MEMSH_Label").Value);
    }

    [Fact]
    public void IndexAndNameReachTheSameRecord()
    {
        int index = Native.Index("MEMSH_Counter");
        Area.Set(index, 31);
        Assert.Equal(31, Area.Get("MEMSH_Counter"));
        Area.Set("MEMSH_Counter", 32);
        Assert.Equal(32, Area.Get(index));
        Native.TolsaWriteInt32(Native.Key("MEMSH_Counter"), 33);  // another writer: the name is not a copy
        Assert.Equal(33, Area.GetInt32("MEMSH_Counter"));
    }

    [Fact]
    public void ANameDeclaredTwiceFindsTheRecordTheLibraryFinds()
    {
        int chosen = Native.Index("MEMSH_Twice");
        Area.Set("MEMSH_Twice", (byte)7);
        Assert.Equal((byte)7, Area.Get(chosen));
        int other = Area.Names.Select((n, i) => (n, i)).Single(v => v.n == "MEMSH_Twice" && v.i != chosen).i;
        Assert.NotEqual((byte)7, Area.Get(other));
        Assert.Equal(new[] { "Counter", "Label", "Setpoint", "Twice" }, Area.Memsh.Keys);  // once each
    }

    public static TheoryData<object> UnknownKeys => new()
    {
        "IORSH_Nothing", "", "Counter", "IORSH_Counter\0", "IORSH_Counter ", "iorsh_counter", -1, 1000, int.MinValue,
    };

    [Theory]
    [MemberData(nameof(UnknownKeys))]
    public void UnknownKeysAreRefusedByName(object key)
    {
        Func<object> get = key is string name ? () => Area.Get(name) : () => Area.Get((int)key);
        var error = Assert.Throws<UnknownVariableException>(get);
        Assert.IsAssignableFrom<KeyNotFoundException>(error);
        Assert.Equal(key, error.Key);
        Assert.Contains(key.ToString()!.TrimEnd('\0'), error.Message);
        Assert.Throws<UnknownVariableException>(() => key is string n ? Area.GetInt32(n) : Area.GetInt32((int)key));
        Assert.Throws<UnknownVariableException>(() => { if (key is string n) Area.Set(n, 1); else Area.Set((int)key, 1); });
        Assert.False(key is string s ? Area.TryGet(s, out object? value) : Area.TryGet((int)key, out value));
        Assert.Null(value);
    }

    [Fact]
    public void AnIndexPastTheEndNamesTheCount()
    {
        var error = Assert.Throws<UnknownVariableException>(() => Area.Get(Area.Count));
        Assert.Equal($"no variable at index {Area.Count} (there are {Area.Count})", error.Message);
        Assert.True(Area.TryGet(Area.Count - 1, out object? last));
        Assert.Equal(Area.Get(Area.Count - 1), last);
    }

    [Fact]
    public void AnUnknownNameIsLoggedByTheLibrary()
    {
        Assert.Throws<UnknownVariableException>(() => Area.Get("IORSH_NeverDeclared"));
        Assert.Contains("tried to access non-existing variable IORSH_NeverDeclared", File.ReadAllText("/kestor/tolsa_log.txt"));
    }

    [Fact]
    public void FamiliesByDeclaredName()
    {
        Area.Iorsh["Counter"] = 5;
        Assert.Equal(5, Area.Get("IORSH_Counter"));
        Area.Set("MEMSH_Label", "from C#");
        Assert.Equal("from C#", Area.Memsh["Label"]);
        Assert.Equal(Fixture.Iorsh.Split('\n', StringSplitOptions.RemoveEmptyEntries).Select(l => l.Split('=')[0]), Area.Iorsh.Keys);
        Assert.Equal(Area.Iorsh.Keys.Count, Area.Iorsh.Count);
        Assert.True(Area.Iorsh.ContainsKey("Level"));
        Assert.False(Area.Iorsh.ContainsKey("Label"));  // a MemSh name
        Assert.True(Area.Memsh.TryGetValue("Label", out object? label) && (string)label == "from C#");
        Assert.False(Area.Memsh.TryGetValue("Nothing", out _));
        Assert.Contains(new KeyValuePair<string, object>("Counter", 5), Area.Iorsh);
        Assert.Throws<UnknownVariableException>(() => Area.Iorsh["Nothing"]);
        Assert.Throws<UnknownVariableException>(() => Area.Iorsh["Nothing"] = 1);
        Assert.Throws<ArgumentOutOfRangeException>(() => Area.Iorsh["Byte"] = 300);
        Assert.Throws<NotSupportedException>(() => Area.Iorsh.Remove("Counter"));
        Assert.Throws<NotSupportedException>(() => Area.Iorsh.Add("New", 1));
        Assert.Throws<NotSupportedException>(() => Area.Memsh.Clear());
        Assert.Equal(5, Area.Get("IORSH_Counter"));
    }
}
