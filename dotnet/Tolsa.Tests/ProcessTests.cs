using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Threading;
using System.Threading.Tasks;
using Xunit;

namespace Tolsa.Tests;

/// <summary>Another process's writes: the C example producer, seen through Watch.</summary>
public sealed class ProcessTests : AreaTest
{
    private static readonly string Producer = Environment.GetEnvironmentVariable("TOLSA_PRODUCER") is { Length: > 0 } set
        ? set : Path.Combine(Fixture.Root, "build/native/bin/producer");

    private static readonly string[] Watched = { "IORSH_Count*", "IORSH_Status", "IORSH_Octet" };

    private static Process StartProducer() =>
        Process.Start(new ProcessStartInfo(Producer, "--count 30 --interval 30") { RedirectStandardError = true })!;

    /// <summary>True once the producer's last values are seen: counter 30, then "stopped".</summary>
    private static bool Finished(List<Change> changes)
    {
        var latest = new Dictionary<string, object>();
        foreach (Change change in changes)
            latest[change.Name] = change.New;
        // The last counter may show in the poll after the one that sees "stopped".
        return latest.TryGetValue("IORSH_Status", out object? status) && (string)status == "stopped" &&
               latest.TryGetValue("IORSH_Counter", out object? counter) && (int)counter == 30;
    }

    private static void CheckProducerChanges(List<Change> changes, Process producer)
    {
        Assert.True(producer.WaitForExit(30_000), "the producer did not stop");
        Assert.True(producer.ExitCode == 0, producer.StandardError.ReadToEnd());
        Assert.True(Finished(changes), "the producer's last values were never seen");
        Assert.Equal(new[] { "IORSH_Counter", "IORSH_Status" }, changes.Select(c => c.Name).Distinct().OrderBy(n => n, StringComparer.Ordinal));
        List<Change> counters = changes.Where(c => c.Name == "IORSH_Counter").ToList();
        Assert.Equal(30, counters[^1].New);
        Assert.Equal(30, Area.Get("IORSH_Counter"));
        Assert.All(counters, c => Assert.True((int)c.Old < (int)c.New));
        Assert.All(counters.Zip(counters.Skip(1)), pair => Assert.Equal(pair.First.New, pair.Second.Old));  // each poll compares with the one before
        Assert.Contains(changes, c => c.Name == "IORSH_Status" && ((string)c.New).StartsWith("rising, iteration", StringComparison.Ordinal));
        Assert.All(changes.Zip(changes.Skip(1)), pair => Assert.True(pair.First.Time <= pair.Second.Time));
    }

#if TOLSA_NETSTANDARD
    [Fact]
    public void TheWatcherSeesACProducersWrites()
    {
        Area.Set("IORSH_Counter", 0);
        Area.Set("IORSH_Octet", 0);
        var changes = new List<Change>();
        using var done = new ManualResetEventSlim();
        using var watcher = Area.Watch(Watched, TimeSpan.FromMilliseconds(10));
        watcher.Changed += (_, change) =>
        {
            lock (changes)
            {
                changes.Add(change);
                if (Finished(changes))
                    done.Set();
            }
        };
        using Process producer = StartProducer();
        Assert.True(done.Wait(TimeSpan.FromSeconds(60)), "the producer's last values were never seen");
        watcher.Dispose();
        lock (changes)
            CheckProducerChanges(changes, producer);
    }
#else
    [Fact]
    public async Task WatchSeesACProducersWrites()
    {
        Area.Set("IORSH_Counter", 0);
        Area.Set("IORSH_Octet", 0);
        var changes = new List<Change>();
        using var limit = new CancellationTokenSource(TimeSpan.FromSeconds(60));  // should the producer never finish
        IAsyncEnumerable<Change> watch = Area.Watch(Watched, TimeSpan.FromMilliseconds(10), limit.Token);
        using Process producer = StartProducer();
        await foreach (Change change in watch)
        {
            changes.Add(change);
            if (Finished(changes))
                break;
        }
        CheckProducerChanges(changes, producer);
    }

    [Fact]
    public async Task WatchEndsQuietlyWhenCancelled()
    {
        using var stop = new CancellationTokenSource(TimeSpan.FromMilliseconds(200));
        var seen = new List<Change>();
        await foreach (Change change in Area.Watch(new[] { "IORSH_*" }, TimeSpan.FromMilliseconds(20), stop.Token))
            seen.Add(change);
        Assert.Empty(seen);
        Assert.True(stop.IsCancellationRequested);
    }
#endif

    [Fact]
    public void AWatcherSeesWritesOfThisProcessOnlyOnceListenedTo()
    {
        Area.Set("MEMSH_Setpoint", 1.0);
        using var watcher = new Watcher(new[] { "MEMSH_Set?oint", "MEMSH_[LX]abel" }, TimeSpan.FromMilliseconds(5));
        Area.Set("MEMSH_Setpoint", 2.0);  // before any handler: compared at the first poll
        Area.Set("MEMSH_Label", "x");
        var seen = new List<Change>();
        using var two = new CountdownEvent(2);
        watcher.Changed += (_, change) =>
        {
            lock (seen)
                seen.Add(change);
            two.Signal();
        };
        Assert.True(two.Wait(TimeSpan.FromSeconds(10)));
        watcher.Dispose();
        lock (seen)
        {
            Assert.Equal(new[] { ("MEMSH_Label", (object)"x"), ("MEMSH_Setpoint", 2.0) },
                         seen.Select(c => (c.Name, c.New)).OrderBy(c => c.Name, StringComparer.Ordinal));
            Assert.Equal(1.0, seen.Single(c => c.Name == "MEMSH_Setpoint").Old);
        }
    }

    public static TheoryData<string[]?, double, Type> BadArguments => new()
    {
        { null, 0.1, typeof(ArgumentNullException) },
        { new string[] { null! }, 0.1, typeof(ArgumentNullException) },
        { new[] { "*" }, 0, typeof(ArgumentOutOfRangeException) },
        { new[] { "*" }, -1, typeof(ArgumentOutOfRangeException) },
    };

    [Theory]
    [MemberData(nameof(BadArguments))]
    public void WatchRefusesBadArgumentsAtOnce(string[]? patterns, double seconds, Type error)
    {
        Assert.Throws(error, () => { Area.Watch(patterns!, TimeSpan.FromSeconds(seconds)); });
        Assert.Throws(error, () => new Watcher(patterns!, TimeSpan.FromSeconds(seconds)));
    }
}
