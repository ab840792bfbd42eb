using System;
using System.Collections.Generic;
using System.Linq;
using System.Text;
using Xunit;

namespace Tolsa.Tests;

/// <summary>Values by letter: every letter's C# values, their stored bytes, and every refusal.</summary>
public sealed class Letters : AreaTest
{
    /// <summary>The declared variable of each letter, and its size.</summary>
    internal static readonly Dictionary<char, (string Name, int Size)> Declared = new()
    {
        ['L'] = ("IORSH_Counter", 4), ['D'] = ("IORSH_Level", 8), ['$'] = ("IORSH_Status", 63),
        ['B'] = ("IORSH_Byte", 1), ['H'] = ("IORSH_Half", 1), ['O'] = ("IORSH_Octet", 1),
        ['M'] = ("IORSH_Mode", 2), ['W'] = ("IORSH_Word", 2), ['X'] = ("IORSH_Raw", 0),
    };

    private static byte[] Le(int value) => BitConverter.GetBytes(value);
    private static byte[] Le(double value) => BitConverter.GetBytes(value);
    private static byte[] Padded(string text, int length) => Encoding.UTF8.GetBytes(text).Concat(new byte[length - Encoding.UTF8.GetByteCount(text)]).ToArray();

    // (letter, value given, bytes TolsaReadVar copies, value read back)
    public static TheoryData<char, object, byte[], object> RoundTrips => new()
    {
        { 'L', 0, Le(0), 0 },
        { 'L', int.MinValue, Le(int.MinValue), int.MinValue },
        { 'L', int.MaxValue, Le(int.MaxValue), int.MaxValue },
        { 'L', (byte)200, Le(200), 200 },
        { 'L', (ushort)65535, Le(65535), 65535 },
        { 'L', new byte[] { 1, 2, 3, 4 }, new byte[] { 1, 2, 3, 4 }, 0x04030201 },
        { 'B', (byte)255, new byte[] { 255 }, (byte)255 },
        { 'B', 255, new byte[] { 255 }, (byte)255 },
        { 'H', 0, new byte[] { 0 }, (byte)0 },
        { 'O', (ushort)128, new byte[] { 128 }, (byte)128 },
        { 'M', 65535, new byte[] { 255, 255 }, (ushort)65535 },
        { 'W', (ushort)258, new byte[] { 2, 1 }, (ushort)258 },
        { 'W', new byte[] { 0x34, 0x12 }, new byte[] { 0x34, 0x12 }, (ushort)0x1234 },
        { 'D', 1.5, Le(1.5), 1.5 },
        { 'D', -0.0, Le(-0.0), -0.0 },
        { 'D', 3, Le(3.0), 3.0 },
        { 'D', (byte)7, Le(7.0), 7.0 },
        { 'D', double.PositiveInfinity, Le(double.PositiveInfinity), double.PositiveInfinity },
        { '$', "", new byte[64], "" },
        { '$', "héllo wörld", Padded("héllo wörld", 64), "héllo wörld" },
        { '$', new string('x', 63), Padded(new string('x', 63), 64), new string('x', 63) },
        { '$', new string('é', 31) + "x", Padded(new string('é', 31) + "x", 64), new string('é', 31) + "x" },
        { '$', new byte[] { 0x61, 0x62, 0xff, 0x63 }.Concat(new byte[59]).ToArray(), new byte[] { 0x61, 0x62, 0xff, 0x63 }.Concat(new byte[60]).ToArray(), "ab\uFFFDc" },
        { 'X', Array.Empty<byte>(), Array.Empty<byte>(), Array.Empty<byte>() },
    };

    /// <summary>Through the typed overload the value's static type selects, as a caller's code would.</summary>
    private static void SetTyped(string name, object value)
    {
        switch (value)
        {
            case int v: Area.Set(name, v); break;
            case byte v: Area.Set(name, v); break;
            case ushort v: Area.Set(name, v); break;
            case double v: Area.Set(name, v); break;
            case string v: Area.Set(name, v); break;
            case byte[] v: Area.Set(name, (ReadOnlySpan<byte>)v); break;
            default: throw new ArgumentException(value.GetType().Name);
        }
    }

    private static void AssertRead(object expected, object got)
    {
        Assert.IsType(expected.GetType(), got);
        Assert.Equal(expected, got);
        if (expected is double d)
            Assert.Equal(double.IsNegative(d), double.IsNegative((double)got));
    }

    [Theory]
    [MemberData(nameof(RoundTrips))]
    public void RoundTrip(char letter, object value, byte[] stored, object read)
    {
        string name = Declared[letter].Name;
        int index = Native.Index(name);
        Native.Fill(name, 0xAA);
        SetTyped(name, value);
        Assert.Equal(stored, Native.Stored(name));
        if (letter == '$')  // as TolsaWriteVar leaves it: NUL to the end of the field
            Assert.Equal(stored, Native.Field(name));
        AssertRead(read, Area.Get(name));
        // By index and boxed: the same bytes and the same value.
        Native.Fill(name, 0xAA);
        Area.Set(index, value);
        Assert.Equal(stored, Native.Stored(name));
        AssertRead(read, Area.Get(index));
        Assert.Equal(Native.Stored(name).Take(letter == '$' ? 63 : stored.Length), Area.GetBytes(name));
    }

    [Fact]
    public void NaNRoundTrips()
    {
        Area.Set("IORSH_Level", double.NaN);
        Assert.True(double.IsNaN(Area.GetDouble("IORSH_Level")));
        Assert.Equal(Le(double.NaN), Native.Stored("IORSH_Level"));
    }

    // (letter, value, exact exception): each leaves the field as it was and names the variable.
    public static TheoryData<char, object?, Type> RefusedValues => new()
    {
        { 'L', 2147483648L, typeof(ArgumentOutOfRangeException) },
        { 'L', -2147483649L, typeof(ArgumentOutOfRangeException) },
        { 'L', ulong.MaxValue, typeof(ArgumentOutOfRangeException) },
        { 'L', 1.0, typeof(ArgumentException) },
        { 'L', "1", typeof(ArgumentException) },
        { 'L', true, typeof(ArgumentException) },
        { 'L', 1m, typeof(ArgumentException) },
        { 'L', null, typeof(ArgumentNullException) },
        { 'L', new byte[3], typeof(ArgumentOutOfRangeException) },
        { 'L', new byte[5], typeof(ArgumentOutOfRangeException) },
        { 'B', 256, typeof(ArgumentOutOfRangeException) },
        { 'B', (ushort)256, typeof(ArgumentOutOfRangeException) },
        { 'B', -1, typeof(ArgumentOutOfRangeException) },
        { 'H', long.MaxValue, typeof(ArgumentOutOfRangeException) },
        { 'O', 0.5, typeof(ArgumentException) },
        { 'M', 65536, typeof(ArgumentOutOfRangeException) },
        { 'W', -1, typeof(ArgumentOutOfRangeException) },
        { 'W', "2", typeof(ArgumentException) },
        { 'W', new byte[1], typeof(ArgumentOutOfRangeException) },
        { 'D', "1.5", typeof(ArgumentException) },
        { 'D', null, typeof(ArgumentNullException) },
        { 'D', new byte[4], typeof(ArgumentOutOfRangeException) },
        { '$', new string('x', 64), typeof(ArgumentOutOfRangeException) },
        { '$', new string('é', 32), typeof(ArgumentOutOfRangeException) },
        { '$', "a\0b", typeof(ArgumentException) },
        { '$', "\udc80", typeof(ArgumentException) },
        { '$', 1, typeof(ArgumentException) },
        { '$', null, typeof(ArgumentNullException) },
        { '$', Encoding.ASCII.GetBytes("short"), typeof(ArgumentOutOfRangeException) },
        { '$', new byte[64], typeof(ArgumentOutOfRangeException) },
        { 'X', new byte[1], typeof(ArgumentOutOfRangeException) },
        { 'X', "", typeof(ArgumentException) },
        { 'X', 0, typeof(ArgumentException) },
    };

    [Theory]
    [MemberData(nameof(RefusedValues), DisableDiscoveryEnumeration = true)]  // a lone surrogate does not survive serialisation
    public void Refused(char letter, object? value, Type error)
    {
        string name = Declared[letter].Name;
        Native.Fill(name, 0x31);
        byte[] before = Native.Field(name);
        Exception thrown = Assert.Throws(error, () => Area.Set(name, value!));
        Assert.Contains(name, thrown.Message);  // the message names the variable
        if (value is string or int or double or byte[])
            Assert.Throws(error, () => SetTyped(name, value));  // and the typed overload refuses alike
        Assert.Equal(before, Native.Field(name));
    }

    [Fact]
    public void TypedGettersWidenWithoutLossAndRefuseOtherLetters()
    {
        Area.Set("IORSH_Byte", 200);
        Area.Set("IORSH_Word", 60000);
        Area.Set("IORSH_Counter", -5);
        Area.Set("IORSH_Level", 2.25);
        Area.Set("IORSH_Status", "text");
        Assert.Equal(200, Area.GetInt32("IORSH_Byte"));
        Assert.Equal(60000, Area.GetInt32("IORSH_Word"));
        Assert.Equal(-5, Area.GetInt32(Native.Index("IORSH_Counter")));
        Assert.Equal(-5.0, Area.GetDouble("IORSH_Counter"));
        Assert.Equal(2.25, Area.GetDouble("IORSH_Level"));
        Assert.Equal("text", Area.GetString("IORSH_Status"));
        Assert.Contains("IORSH_Level (type D)", Assert.Throws<InvalidCastException>(() => Area.GetInt32("IORSH_Level")).Message);
        Assert.Throws<InvalidCastException>(() => Area.GetInt32("IORSH_Status"));
        Assert.Throws<InvalidCastException>(() => Area.GetDouble("IORSH_Raw"));
        Assert.Throws<InvalidCastException>(() => Area.GetString("IORSH_Counter"));
        Assert.Equal(new byte[] { 0xfb, 0xff, 0xff, 0xff }, Area.GetBytes("IORSH_Counter"));
        Assert.Equal(63, Area.GetBytes("IORSH_Status").Length);
    }

    [Fact]
    public void OtherLetterTakesBytesOfTheRecordSize()
    {
        using (Native.RecordAs(Fixture.Scratch, '?', 3))
        {
            Area.Set(Fixture.Scratch, new byte[] { 1, 2, 3 });
            Assert.Equal(new byte[] { 1, 2, 3 }, Native.Stored(Fixture.Scratch));
            Assert.Equal(new byte[] { 1, 2, 3 }, Area.Get(Fixture.Scratch));
            Assert.Throws<ArgumentOutOfRangeException>(() => Area.Set(Fixture.Scratch, new byte[4]));
        }
        // A size the value field cannot hold: the library copies nothing, and so the value is empty.
        using (Native.RecordAs(Fixture.Scratch, '?', 65))
        {
            Assert.Equal(Array.Empty<byte>(), Area.Get(Fixture.Scratch));
            Area.Set(Fixture.Scratch, Array.Empty<byte>());
        }
    }

    [Fact]
    public void TheLetterIsReadAtEachAccess()
    {
        Area.Set(Fixture.Scratch, Array.Empty<byte>());  // looked up, and remembered, as a raw letter
        using (Native.RecordAs(Fixture.Scratch, 'L', 4))
        {
            Area.Set(Fixture.Scratch, -2);
            Assert.Equal(new byte[] { 0xfe, 0xff, 0xff, 0xff }, Native.Stored(Fixture.Scratch));
            Assert.Equal(-2, Area.Get(Fixture.Scratch));
        }
        using (Native.RecordAs(Fixture.Scratch, '$', 63))
        {
            Area.Set(Fixture.Scratch, "now text");
            Assert.Equal("now text", Area.Get(Fixture.Scratch));
        }
    }

    [Fact]
    public void ACodePageEncodingWritesAndReadsItsOwnBytes()
    {
        try
        {
            Area.StringEncoding = Encoding.Latin1;
            Area.Set("IORSH_Status", "café");
            Assert.Equal(new byte[] { 0x63, 0x61, 0x66, 0xe9 }.Concat(new byte[60]), Native.Stored("IORSH_Status"));
            Assert.Equal("café", Area.GetString("IORSH_Status"));
            Area.Set("IORSH_Status", new string('é', 63));  // one byte a character here
            Native.Fill("IORSH_Status", 0x31);
            byte[] before = Native.Field("IORSH_Status");
            Assert.Contains("IORSH_Status", Assert.Throws<ArgumentException>(() => Area.Set("IORSH_Status", "5 €")).Message);
            Assert.Equal(before, Native.Field("IORSH_Status"));
        }
        finally
        {
            Area.StringEncoding = new UTF8Encoding(false);
        }
        Area.Set("IORSH_Status", "é");
        Assert.Equal(new byte[] { 0xc3, 0xa9 }, Native.Stored("IORSH_Status").Take(2));
        Assert.Throws<ArgumentNullException>(() => Area.StringEncoding = null!);
        Assert.Equal("é", Area.GetString("IORSH_Status"));
    }
}
